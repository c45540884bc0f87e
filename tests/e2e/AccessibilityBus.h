#pragma once

// What the end-to-end tests read through the accessibility bus, as a screen reader, an
// on-screen keyboard or a switch device does: a private session bus that is also the session's
// accessibility bus (AccessibilityBus), and one program's accessible objects on it over AT-SPI
// (AccessibleProgram). Programs started with the bus's address and
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 put their objects on it through Qt's bridge.

#include "support/SessionBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorrin::e2e {

// Waits, serving events, until done() holds; false on timeout. What a screen reader or a
// window shows comes over a bus or a display server, so the tests wait for it this way.
bool waitFor(const std::function<bool()>& done, int timeoutMs);

// An accessible object of AT-SPI: the connection's name and the object's path.
struct AccessibleReference {
    QString service;
    QDBusObjectPath path;
};

const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleReference& reference);
QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleReference& reference);

// A relation of an accessible object to others: its AT-SPI type and the objects.
struct AccessibleRelation {
    uint type = 0;
    QList<AccessibleReference> targets;
};

const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleRelation& relation);
QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleRelation& relation);

// Registers the D-Bus types of AT-SPI's replies; once, before the first call.
void registerAccessibilityTypes();

// The session's accessibility bus service, as at-spi-bus-launcher provides it: a program asks it
// for the address of the bus on which assistive technology reads it, here the session bus itself.
class AccessibilityBusService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public:
    explicit AccessibilityBusService(QString address) : m_address(std::move(address)) { }

public slots:
    QString GetAddress() { return m_address; }

private:
    QString m_address;
};

// A reader of one program's accessible objects over AT-SPI, as a screen reader walks them.
class AccessibleProgram {
public:
    AccessibleProgram(QDBusConnection connection, QString service)
        : m_connection(std::move(connection)), m_service(std::move(service))
    { }

    QString service() const { return m_service; }

    QList<QString> children(const QString& path) const;
    QString roleName(const QString& path) const;
    QString name(const QString& path) const;
    // The object's description, as a screen reader reads it after the name.
    QString description(const QString& path) const;
    // Whether the object has the keyboard focus (AT-SPI's state "focused").
    bool focused(const QString& path) const;
    // The names of the objects that label this one (its relation "labelled by"), as a screen
    // reader reads a field's label; Qt on Linux names a list box by its value and its label so.
    QStringList labelledBy(const QString& path) const;
    // The first object below the path, depth first, with this role and name; empty when none.
    QString find(const QString& path, const QString& role, const QString& name, int depth = 0) const;
    // Every object below the path, depth first.
    QList<QString> descendants(const QString& path, int depth = 0) const;
    // Waits until a top-level window with the role and name exists; its path, or empty.
    QString waitForWindow(const QString& role, const QString& name, int timeoutMs) const;
    // The first object with the role below the path; empty when none.
    QString first(const QString& path, const QString& role, int depth = 0) const;
    // The object's first action (a button's press), as a switch device or a screen reader does it.
    bool press(const QString& path) const;
    // Types the text into a text object at its start, as an on-screen keyboard does.
    bool insertText(const QString& path, const QString& text) const;
    QString text(const QString& path) const;
    // A property of the object's table interface ("NRows", "NColumns"); -1 when it has none.
    int tableProperty(const QString& path, const QString& property) const;
    // The header object of a table's column; empty when there is none.
    QString columnHeader(const QString& path, int column) const;
    // The cell of a table at the row and column (from 0); empty when there is none.
    QString cell(const QString& path, int row, int column) const;

    static inline const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");

private:
    QDBusConnection m_connection;
    QString m_service;
};

// A session bus of the test's own that is also its accessibility bus, as a desktop session has
// one: programs started with its address put their accessible objects on it.
class AccessibilityBus {
public:
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Empty when a bus can be started here; else what is missing.
    static QString missingRequirement() { return testsupport::PrivateSessionBus::missingRequirement(); }

    // Starts the bus and takes the accessibility bus's service name on it; false with
    // errorString().
    bool start();
    QString address() const { return m_bus.address(); }
    QString errorString() const { return m_error; }

    // The accessible objects of the process, once they are on the bus (of its connections there,
    // the one that has them: Qt's bridge has one of its own beside the session's); nullopt on
    // timeout.
    std::optional<AccessibleProgram> waitForProgram(qint64 pid, int timeoutMs) const;

private:
    static inline int connectionSerial = 0;
    QString m_name;
    testsupport::PrivateSessionBus m_bus;
    std::optional<QDBusConnection> m_connection;
    std::unique_ptr<AccessibilityBusService> m_service;
    QString m_error;
};

}  // namespace quorrin::e2e

Q_DECLARE_METATYPE(quorrin::e2e::AccessibleReference)
Q_DECLARE_METATYPE(quorrin::e2e::AccessibleRelation)
