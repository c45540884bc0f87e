/*
 * Reads another program's user interface through blocking AT-SPI calls over D-Bus, and sets up the
 * bus they travel on. AccessibilityBus::start() has to succeed before waitForProgram(), which uses
 * the connection made there and returns an AccessibleProgram bound to one connection name of the
 * process. The searches of AccessibleProgram are built from children(), roleName() and name(), so
 * visiting an object costs several round trips. registerAccessibilityTypes() has to run before the
 * calls that return references or relations. A failed call mostly comes back as an empty value,
 * which a search takes as no match.
 */
#include "AccessibilityBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace quorrin::e2e {

// The condition is tested before the deadline, so done() runs at least once, even with a timeout
// of 0. The timeout is no hard limit: a blocking D-Bus call inside done() can overrun it.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Runs the event loop rather than just sleeping: AccessibilityBusService lives in this
        // process, and its GetAddress calls are answered from that loop.
        QTest::qWait(50);
    }
    return true;
}

namespace {

// AT-SPI's state "focused": its number in the state set, a bit of two 32-bit words.
constexpr int kFocusedState = 12;
// AT-SPI's relation "labelled by".
constexpr uint kLabelledBy = 2;

}  // namespace

// The fields are read in the order they have on the wire, a string and then an object path, D-Bus
// signature (so). The writing operator must keep the same order, since Qt derives the type's
// signature from it.
const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleReference& reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleReference& reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

// Signature (ua(so)): the list of targets is read element by element with the operator for
// AccessibleReference.
const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleRelation& relation)
{
    argument.beginStructure();
    argument >> relation.type >> relation.targets;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleRelation& relation)
{
    argument.beginStructure();
    argument << relation.type << relation.targets;
    argument.endStructure();
    return argument;
}

// The element and its list are separate types to Qt, and the list's signature builds on the
// element's, so each needs its own registration. QDBusReply cannot convert a reply to a type that
// is not registered.
void registerAccessibilityTypes()
{
    qDBusRegisterMetaType<AccessibleReference>();
    qDBusRegisterMetaType<QList<AccessibleReference>>();
    qDBusRegisterMetaType<AccessibleRelation>();
    qDBusRegisterMetaType<QList<AccessibleRelation>>();
}

// Keeps the path of each child and drops its service, because later calls all go to m_service. An
// error reply or a timeout of 5 seconds gives an empty list, the same as an object without
// children.
QList<QString> AccessibleProgram::children(const QString& path) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                                       QStringLiteral("GetChildren"));
    const QDBusReply<QList<AccessibleReference>> reply = m_connection.call(call, QDBus::Block, 5000);
    QList<QString> paths;
    for (const AccessibleReference& child : reply.value())
        paths << child.path.path();
    return paths;
}

QString AccessibleProgram::roleName(const QString& path) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                                       QStringLiteral("GetRoleName"));
    const QDBusReply<QString> reply = m_connection.call(call, QDBus::Block, 5000);
    return reply.value();
}

QString AccessibleProgram::name(const QString& path) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
    const QDBusReply<QDBusVariant> reply = m_connection.call(call, QDBus::Block, 5000);
    // Get wraps the property in a D-Bus variant, hence the two steps. A failed call ends as an
    // empty string, just like an object without a name.
    return reply.value().variant().toString();
}

QString AccessibleProgram::description(const QString& path) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Description");
    const QDBusReply<QDBusVariant> reply = m_connection.call(call, QDBus::Block, 5000);
    return reply.value().variant().toString();
}

bool AccessibleProgram::focused(const QString& path) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                                       QStringLiteral("GetState"));
    const QDBusReply<QList<uint>> reply = m_connection.call(call, QDBus::Block, 5000);
    const QList<uint> words = reply.value();
    // State 12 is in word 12 / 32 = 0 at bit 12 % 32 = 12, mask 0x1000. The size check comes
    // first, so the empty list of a failed call reads as not focused.
    return words.size() > kFocusedState / 32 && (words[kFocusedState / 32] & (1U << (kFocusedState % 32))) != 0;
}

QStringList AccessibleProgram::labelledBy(const QString& path) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                                       QStringLiteral("GetRelationSet"));
    const QDBusReply<QList<AccessibleRelation>> reply = m_connection.call(call, QDBus::Block, 5000);
    QStringList names;
    for (const AccessibleRelation& relation : reply.value()) {
        if (relation.type != kLabelledBy)
            continue;
        for (const AccessibleReference& label : relation.targets)
            names << name(label.path.path());
    }
    return names;
}

// The object at path itself is not tested. The role is compared first, which saves the call for
// the name on objects of another role. Starting from depth 0, the search recurses up to depth 8
// and so reaches nine levels below path; the limit also ends it on a tree that refers back to
// itself.
QString AccessibleProgram::find(const QString& path, const QString& role, const QString& name, int depth) const
{
    for (const QString& child : children(path)) {
        if (roleName(child) == role && this->name(child) == name)
            return child;
        if (depth < 8) {
            QString found = find(child, role, name, depth + 1);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

// A parent comes before its own subtree, with the same nine levels as find(). An object that is
// reachable twice is listed twice.
QList<QString> AccessibleProgram::descendants(const QString& path, int depth) const
{
    QList<QString> found;
    for (const QString& child : children(path)) {
        found << child;
        if (depth < 8)
            found << descendants(child, depth + 1);
    }
    return found;
}

QString AccessibleProgram::waitForWindow(const QString& role, const QString& name, int timeoutMs) const
{
    QString found;
    waitFor(
        [&] {
            // Only direct children of the root count as windows. The loop goes on after a match,
            // so of several matching windows the last is returned.
            for (const QString& window : children(kRoot)) {
                if (roleName(window) == role && this->name(window) == name)
                    found = window;
            }
            return !found.isEmpty();
        },
        timeoutMs);
    return found;
}

QString AccessibleProgram::first(const QString& path, const QString& role, int depth) const
{
    for (const QString& child : children(path)) {
        if (roleName(child) == role)
            return child;
        if (depth < 8) {
            QString found = first(child, role, depth + 1);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

bool AccessibleProgram::press(const QString& path) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("org.a11y.atspi.Action"),
                                                       QStringLiteral("DoAction"));
    // Actions are counted from 0.
    call << 0;
    const QDBusReply<bool> reply = m_connection.call(call, QDBus::Block, 5000);
    return reply.isValid() && reply.value();
}

bool AccessibleProgram::insertText(const QString& path, const QString& text) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("org.a11y.atspi.EditableText"),
                                                       QStringLiteral("InsertText"));
    // Position, text and length: "ab" is sent as 0, "ab", 2. The cast matters where size() is 64
    // bits wide, as it would otherwise go out as another D-Bus type than the 32-bit integer of the
    // method's signature.
    call << 0 << text << int(text.size());
    const QDBusReply<bool> reply = m_connection.call(call, QDBus::Block, 5000);
    return reply.isValid() && reply.value();
}

QString AccessibleProgram::text(const QString& path) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("org.a11y.atspi.Text"),
                                                       QStringLiteral("GetText"));
    // An end offset of -1 stands for the end of the text.
    call << 0 << -1;
    const QDBusReply<QString> reply = m_connection.call(call, QDBus::Block, 5000);
    return reply.value();
}

int AccessibleProgram::tableProperty(const QString& path, const QString& property) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.atspi.Table") << property;
    const QDBusReply<QDBusVariant> reply = m_connection.call(call, QDBus::Block, 5000);
    // -1 keeps a failed call apart from a table that really has 0 rows.
    return reply.isValid() ? reply.value().variant().toInt() : -1;
}

QString AccessibleProgram::columnHeader(const QString& path, int column) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("org.a11y.atspi.Table"),
                                                       QStringLiteral("GetColumnHeader"));
    call << column;
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, 5000);
    // An error reply also carries arguments, its message, so the type is checked as well as the
    // list before the first argument is read as a reference.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    AccessibleReference header;
    reply.arguments().first().value<QDBusArgument>() >> header;
    return header.path.path();
}

QString AccessibleProgram::cell(const QString& path, int row, int column) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("org.a11y.atspi.Table"),
                                                       QStringLiteral("GetAccessibleAt"));
    call << row << column;
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    AccessibleReference found;
    reply.arguments().first().value<QDBusArgument>() >> found;
    return found.path.path();
}

// Qt keeps connections by name and returns the existing one for a name in use. The serial gives
// each object its own, accessibility-1, then accessibility-2, so a second bus does not get the
// first one's connection.
AccessibilityBus::AccessibilityBus() : m_name(QStringLiteral("accessibility-%1").arg(++connectionSerial))
{ }

// Qt holds its own reference to a named connection until it is disconnected by name. This runs
// before the members go, and m_bus is destroyed after m_service and m_connection.
AccessibilityBus::~AccessibilityBus()
{
    if (m_connection)
        QDBusConnection::disconnectFromBus(m_name);
}

bool AccessibilityBus::start()
{
    if (!m_bus.start()) {
        m_error = m_bus.errorString();
        return false;
    }
    m_connection.emplace(QDBusConnection::connectToBus(m_bus.address(), m_name));
    m_service = std::make_unique<AccessibilityBusService>(m_bus.address());
    // The object is registered before the name is taken, so a program that sees org.a11y.Bus can
    // already call it. The chain stops at the first failure.
    if (!m_connection->isConnected()
        || !m_connection->registerObject(QStringLiteral("/org/a11y/bus"), m_service.get(),
                                         QDBusConnection::ExportAllSlots)
        || !m_connection->registerService(QStringLiteral("org.a11y.Bus"))) {
        m_error = QStringLiteral("org.a11y.Bus cannot be served: ") + m_connection->lastError().message();
        return false;
    }
    return true;
}

std::optional<AccessibleProgram> AccessibilityBus::waitForProgram(qint64 pid, int timeoutMs) const
{
    std::optional<AccessibleProgram> found;
    waitFor(
        [&] {
            const QDBusReply<QStringList> names = m_connection->interface()->registeredServiceNames();
            for (const QString& name : names.value()) {
                // Unique names start with a colon; well-known names are skipped as mere aliases of
                // such connections. A connection that closed since the listing gives process id 0
                // and does not match.
                if (!name.startsWith(u':') || name == m_connection->baseService()
                    || m_connection->interface()->servicePid(name).value() != uint(pid))
                    continue;
                AccessibleProgram program(*m_connection, name);
                // A process may have several connections, say :1.5 and :1.6 with the same id. One
                // without accessible objects answers with an error, its role reads as empty, and
                // it is passed over.
                if (program.roleName(AccessibleProgram::kRoot) == QLatin1String("application"))
                    found = program;
            }
            return found.has_value();
        },
        timeoutMs);
    return found;
}

}  // namespace quorrin::e2e
