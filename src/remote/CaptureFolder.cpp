#include "remote/CaptureFolder.h"

#include "remote/CaptureFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace quorrin::remote {

namespace {

// Every folder that is still there. Never freed: a folder removed during static destruction can
// still take itself out.
std::vector<CaptureFolder*>& liveFolders()
{
    static auto* folders = new std::vector<CaptureFolder*>;
    return *folders;
}

}  // namespace

std::unique_ptr<CaptureFolder> CaptureFolder::make(CaptureError* whyNot)
{
    // QDir::tempPath() is empty when the folder that TMPDIR names does not exist.
    const QString base = QDir::tempPath();
    if (base.isEmpty()) {
        if (whyNot) {
            *whyNot = CaptureError{qEnvironmentVariable("TMPDIR") + QStringLiteral("/quorrin-cycle-XXXXXX"),
                                   QStringLiteral("its private folder cannot be created: the temporary folder "
                                                  "(TMPDIR) does not exist.")};
        }
        return nullptr;
    }
    QByteArray templ = QFile::encodeName(base) + "/quorrin-cycle-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
        if (whyNot) {
            *whyNot = CaptureError{QDir::toNativeSeparators(QFile::decodeName(templ)),
                                   QStringLiteral("its private folder cannot be created: %1.")
                                       .arg(QString::fromLocal8Bit(std::strerror(errno)))};
        }
        return nullptr;
    }
    return std::unique_ptr<CaptureFolder>(new CaptureFolder(QFile::decodeName(templ)));
}

void CaptureFolder::removeAll()
{
    // Each removal takes the folder out of the list.
    while (!liveFolders().empty())
        liveFolders().back()->remove();
}

CaptureFolder::CaptureFolder(QString path) : m_path(std::move(path))
{
    liveFolders().push_back(this);
}

CaptureFolder::~CaptureFolder()
{
    remove();
}

QString CaptureFolder::captureFile(int index)
{
    const QString file = m_path + QStringLiteral("/~mirl-%1.tmp").arg(index);
    if (!m_files.contains(file))
        m_files.append(file);
    return file;
}

void CaptureFolder::remove()
{
    auto& folders = liveFolders();
    const auto at = std::find(folders.begin(), folders.end(), this);
    if (at == folders.end())
        return;
    folders.erase(at);
    for (const QString& file : std::as_const(m_files))
        removeCreatedCapture(file);
    m_files.clear();
    // Only an empty folder goes: anything else in it is not ours to remove.
    ::rmdir(QFile::encodeName(m_path).constData());
}

}  // namespace quorrin::remote
