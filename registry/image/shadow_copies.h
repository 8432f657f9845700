#pragma once

#include "registry/image/tsk_handles.h"

#include <QDateTime>
#include <memory>
#include <vector>

namespace quernix::image {

// The Volume Shadow Copy stores of the NTFS volume at `offset` (`size` bytes) on `disk`, read
// through libvshadow, which reads the volume through `disk` and writes nothing.
class ShadowCopies {
public:
    // No stores when the volume holds no shadow copy header; throws SourceError naming `shownAs`
    // when it holds one that cannot be read.
    ShadowCopies(std::shared_ptr<TSK_IMG_INFO> disk, std::int64_t offset, std::int64_t size,
                 const QString& shownAs);
    ~ShadowCopies();
    ShadowCopies(const ShadowCopies&) = delete;
    ShadowCopies& operator=(const ShadowCopies&) = delete;

    // The stores' creation times, the oldest first, as libvshadow orders them.
    const std::vector<QDateTime>& created() const { return created_; }
    // The volume as store `index` (0 = oldest) kept it, to be read from offset 0; it holds these
    // copies open.
    ImagePtr store(std::size_t index) const;

private:
    struct Volume;
    std::shared_ptr<Volume> volume_;
    std::vector<QDateTime> created_;
};

} // namespace quernix::image
