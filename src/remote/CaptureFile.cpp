#include "remote/CaptureFile.h"

#include <QFile>

namespace quorrin::remote {

QString captureFile(Probe probe)
{
    return probe == Probe::Status ? QStringLiteral("~mirl.tmp") : QStringLiteral("~mirl2.tmp");
}

bool createEmptyCapture(const QString& file)
{
    QFile capture(file);
    return capture.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

std::optional<QByteArray> ReadCapture(const QString& file)
{
    QFile capture(file);
    if (!capture.open(QIODevice::ReadOnly)) {
        QFile::remove(file);
        return std::nullopt;
    }
    const QByteArray content = capture.readAll();
    const bool readFailed = capture.error() != QFileDevice::NoError;
    capture.close();
    QFile::remove(file);
    if (readFailed || content.isEmpty())
        return std::nullopt;

    // The text ends at the first carriage return (a following line feed goes with it); a line
    // feed on its own is an ordinary character and stays in the text.
    const qsizetype carriageReturn = content.indexOf('\r');
    if (carriageReturn < 0)
        return content;
    return content.left(carriageReturn);
}

}  // namespace quorrin::remote
