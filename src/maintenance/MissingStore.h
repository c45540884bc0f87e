#pragma once

#include <QString>

class QWidget;

namespace quorrin::maintenance {

// A window's answer to a store that is missing (moved or removed since the monitor started): one
// box (style 36) says where it was looked for and where the desktop menu's store is, and offers
// to create an empty store in its place; Yes creates it as "quorrin-store init" does, and a store
// that cannot be created is reported (style 16). True when the store exists now, so that the
// caller opens it again.
bool offerMissingStore(QWidget* parent, const QString& storeFile, const QString& title);

}  // namespace quorrin::maintenance
