/*
 * Runs a step in a bounded loop without pausing between attempts, so a step must bear being run
 * again after failing halfway. Exceptions other than StoreError are not caught and end the loop.
 */
#include "store/StoreRetry.h"

#include <algorithm>

namespace quorrin::store {

std::optional<store::StoreError> attemptStoreStep(const std::function<void()>& step, std::initializer_list<int> passOn)
{
    std::optional<store::StoreError> failure;
    for (int attempt = 0; attempt < kStoreAttempts; ++attempt) {
        try {
            step();
            return std::nullopt;
        } catch (const store::StoreError& error) {
            if (std::find(passOn.begin(), passOn.end(), error.number()) != passOn.end())
                throw;
            failure = error;
        }
    }
    return failure;
}

}  // namespace quorrin::store
