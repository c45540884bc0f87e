#pragma once

// Reading the health section of a status probe (remote/StatusCommand.h): the filesystems as df
// lists them, memory, load, processors, failed systemd units and a pending reboot. Pure
// functions: no input, output or state. The reader never fails: a line it does not know is left
// out, a part that is absent stays unknown (-1, or false), and text that is not UTF-8 is read
// with replacement characters.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorrin::check {

struct Filesystem {
    QString device;      // "/dev/sda1", "//nas/share name"
    QString type;        // "ext4"; empty when df could not say (a df without -T)
    QString mountPoint;  // "/var", "/srv/Media Library"
    qint64 sizeBytes = -1;
    qint64 usedBytes = -1;
    qint64 availBytes = -1;
    int usedPercent = -1;  // df's Capacity, as printed
    qint64 files = -1;     // inodes; -1 when the inodes part did not list the filesystem
    qint64 filesFree = -1;
    int filesUsedPercent = -1;  // df's IUse%; -1 for a filesystem without a fixed inode count
};

struct HealthSection {
    bool present = false;           // the probe carried the section (the marker line arrived)
    bool whole = false;             // the section's end line arrived: only a whole section is judged
    QList<Filesystem> filesystems;  // in df's order, pseudo filesystems left out
    qint64 memTotalBytes = -1;
    qint64 memAvailableBytes = -1;  // MemAvailable, else MemFree + Buffers + Cached of older kernels
    double load1 = -1;
    double load5 = -1;
    double load15 = -1;
    int cpus = -1;
    bool systemd = false;  // the server runs systemd, so failedUnits is known
    QStringList failedUnits;
    bool rebootRequired = false;
    QStringList rebootPackages;  // as reboot-required.pkgs lists them, each once
};

// The health section of a status probe's whole capture: the bytes behind the marker line. A
// capture without the marker gives a section that is not present.
HealthSection readHealthSection(QByteArrayView captured);

// The same from the section's own text (the bytes behind the marker line), which is present.
HealthSection readHealthText(QByteArrayView text);

// The section's own text, as the bytes behind the marker line; empty without the marker.
QByteArrayView healthBytes(QByteArrayView captured);

// Where the status probe's older part (uptime, backup report, RAID status) ends: the position of
// the marker, or the capture's size without one.
qsizetype healthMarkerAt(QByteArrayView captured);

// A filesystem type that is no disk: memory, overlays of containers, read-only images.
bool isPseudoFilesystem(QStringView type);

}  // namespace quorrin::check
