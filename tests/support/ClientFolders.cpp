#include "support/ClientFolders.h"

#include <QDir>
#include <QFile>

namespace quorrin::testsupport {

bool ClientFolders::enter()
{
    if (!m_work.isValid() || !QDir().mkpath(tmpDir()) || !QDir().mkpath(runDir()))
        return false;
    qputenv("TMPDIR", QFile::encodeName(tmpDir()));
    return QDir::setCurrent(runDir());
}

}  // namespace quorrin::testsupport
