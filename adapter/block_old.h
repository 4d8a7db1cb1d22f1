// The block locator as it was before the readings were generated: kept only
// so that the fuzz target can run both side by side and every difference
// is looked at before it goes.
#ifndef ORVANE_ADAPTER_BLOCK_OLD_H
#define ORVANE_ADAPTER_BLOCK_OLD_H

#include "adapter/block.h"

namespace orvane::detail {

void LocateOld(std::string_view text, Located& located);

} // namespace orvane::detail

#endif
