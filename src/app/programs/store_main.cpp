// quorrin-store: the command-line companion of the monitor for its server store.

#include "store/ServerCursor.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

// Takes exactly one argument and turns the outcome into the exit status: 0 after the help text or
// a created store, 1 when createStore throws a StoreError, 2 with the usage on stderr for anything
// else.
constexpr const char* usage =
    "Usage: quorrin-store <command>\n"
    "\n"
    "Works on the server store \"Servers.mdb\" in the current directory.\n"
    "\n"
    "Commands:\n"
    "  init     create an empty store with the table Server; an existing file is never touched\n"
    "  --help   show this text\n";

int init()
{
    try {
        quorrin::store::createStore(QString::fromLatin1(quorrin::store::defaultStoreFile));
    } catch (const quorrin::store::StoreError& error) {
        QTextStream(stderr) << "quorrin-store: " << error.message() << '\n';
        return 1;
    }
    QTextStream(stdout) << "Created an empty server store \"" << quorrin::store::defaultStoreFile
                        << "\" in the current directory.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The count is tested before args[0] is read, so a call without arguments falls through to the
    // usage instead of indexing an empty list; "init" followed by a second word ends there too.
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == QLatin1String("init"))
        return init();
    std::fputs(usage, stderr);
    return 2;
}
