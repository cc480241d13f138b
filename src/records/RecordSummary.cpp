#include "records/RecordSummary.h"

#include <algorithm>

namespace quor {

std::chrono::milliseconds medianOf(std::vector<std::chrono::milliseconds>& values)
{
    if (values.empty())
        return std::chrono::milliseconds{0};
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace quor
