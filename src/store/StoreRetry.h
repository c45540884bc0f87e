#pragma once

#include "store/StoreError.h"

#include <functional>
#include <initializer_list>
#include <optional>

namespace quorrin::store {

// How often a store step that failed is tried in all before the window reports the failure.
constexpr int kStoreAttempts = 3;

// Runs a store step, trying it again when it fails, up to kStoreAttempts times in all. A failure
// whose number is one of `passOn` (such as 3021 or 3022, which the callers answer themselves) is
// thrown on at once. Returns the last failure when every attempt failed, else nothing.
std::optional<store::StoreError> attemptStoreStep(const std::function<void()>& step, std::initializer_list<int> passOn);

}  // namespace quorrin::store
