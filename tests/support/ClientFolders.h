#pragma once

// The folders of a test whose real clients leave files behind: a private work folder with tmp/,
// which TMPDIR names while the test runs (the password channels and capture folders are made
// below it, so that leftovers show), and run/, the working folder (where the capture files go).

#include <QString>
#include <QTemporaryDir>

namespace quorrin::testsupport {

class ClientFolders {
public:
    bool isValid() const { return m_work.isValid(); }
    // Makes tmp/ and run/, points TMPDIR at tmp/ and makes run/ the working folder; false when a
    // step fails.
    bool enter();

    QString path() const { return m_work.path(); }
    QString tmpDir() const { return m_work.path() + QStringLiteral("/tmp"); }
    QString runDir() const { return m_work.path() + QStringLiteral("/run"); }

private:
    QTemporaryDir m_work;
};

}  // namespace quorrin::testsupport
