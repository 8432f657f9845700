/*
 * The first question to the key runs the maker, and what it gives, or an empty MemoryKey, answers
 * from then on.
 */
#include "registry/sources/deferred_key.h"

#include "registry/model/memory_key.h"

namespace quernix {

Key& DeferredKey::key() {
    made_.ensure([this] {
        key_ = make_();
        if (!key_)
            key_ = std::make_shared<MemoryKey>();
        // The maker is not needed again, so whatever its captures keep alive is let go here.
        make_ = nullptr;
    });
    return *key_;
}

} // namespace quernix
