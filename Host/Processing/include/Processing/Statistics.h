#pragma once
// Statistics nodes. MakeStatistics turns a record into a Property node named
// after the record, with the children
//   "Time" (int64, nanoseconds), "Count" (int64), "Code" (int),
//   "MediaType" (int, the MediaType value), "ImplName" (string),
// to which the caller adds its own children.
#include <Core/Property.h>
#include <Processing/MediaType.h>

#include <cstdint>
#include <string>

namespace Orvane::Proc::Statistics {

struct StatisticInfo {
    std::string name;
    std::int64_t time = 0;   // nanoseconds spent
    std::int64_t count = 0;  // items produced
    std::int32_t code = 0;   // kind of work measured
    MediaType mediaType = MediaType::Unknown;
    std::string implName;
};

inline std::string const TAG_TIME = "Time";
inline std::string const TAG_COUNT = "Count";
inline std::string const TAG_CODE = "Code";
inline std::string const TAG_MEDIA_TYPE = "MediaType";
inline std::string const TAG_IMPL_NAME = "ImplName";

Core::Property MakeStatistics(StatisticInfo const& info);

} // namespace Orvane::Proc::Statistics
