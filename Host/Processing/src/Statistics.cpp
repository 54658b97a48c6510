/*
 * Turns one statistics record into a property node named after it, storing the media type as a
 * 32-bit integer beside the other values.
 */
#include <Processing/Statistics.h>

namespace Orvane::Proc::Statistics {

Core::Property MakeStatistics(StatisticInfo const& info) {
    Core::Property node(info.name);
    node.SetChild(TAG_TIME, info.time);
    node.SetChild(TAG_COUNT, info.count);
    node.SetChild(TAG_CODE, info.code);
    node.SetChild(TAG_MEDIA_TYPE, static_cast<std::int32_t>(info.mediaType));
    node.SetChild(TAG_IMPL_NAME, info.implName);
    return node;
}

} // namespace Orvane::Proc::Statistics
