#pragma once

// A private folder for the capture files of probes that run side by side, one file per probe.
//
// It is made afresh (mkdtemp: a new name, mode 0700) in the temporary folder ($TMPDIR, else
// /tmp), beside the password channels, not in the working directory: the store's folder may be
// shared, it may lie on a slow or remote file system, and a folder that a killed program leaves
// behind there is nobody's to clean, while the temporary folder is cleaned by the system. Nobody
// else can create, replace or link anything inside it, and its files are still made and read as
// every capture file is (exclusively, without following a link, read back only as made).
//
// The folder goes, with every capture of ours left in it, when the object is destroyed, and at
// the latest when the program ends (endAllClients). A program killed outright (SIGKILL, the OOM
// killer, a crash) cannot remove it: the folder records its owner in a file ".owner" (the
// process id and the process's start time), and each program removes at its start the folders of
// its own user whose owner is gone (removeLeftovers).

#include "remote/ProbeOutcome.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace quorrin::remote {

class CaptureFolder {
public:
    // Makes the folder; nullptr when it cannot be made, *whyNot then names the folder and why.
    static std::unique_ptr<CaptureFolder> make(CaptureError* whyNot = nullptr);
    // Removes every folder still there; used when the program ends.
    static void removeAll();
    // Removes the folders in the temporary folder that belong to this user and whose owner
    // process has ended, with the files in them; returns how many went. A folder of another user,
    // one without a readable owner, and one whose owner still runs are left alone.
    static int removeLeftovers();

    ~CaptureFolder();
    CaptureFolder(const CaptureFolder&) = delete;
    CaptureFolder& operator=(const CaptureFolder&) = delete;

    QString path() const { return m_path; }
    // The name of the index-th capture file in the folder ("~mirl-<index>.tmp"); each call adds it
    // to the files removed with the folder.
    QString captureFile(int index);
    // Removes the captures of ours left in the folder, then the folder. Done by the destructor.
    void remove();

private:
    explicit CaptureFolder(QString path);

    QString m_path;
    QStringList m_files;
};

}  // namespace quorrin::remote
