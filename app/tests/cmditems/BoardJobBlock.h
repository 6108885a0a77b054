#pragma once
// The board model's job records as the console should hold them after a job
// creation: the same records, each whole, decoded into a fresh block. Made
// straight from the board's list, so that it shares nothing with the board's
// splitting of the records into parts or with the console's reassembly.
#include "EkJobParams.h"

#include "boardsim/PrinterBoardModel.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

inline std::unique_ptr<JobParamBlock> ExpectedJobBlock(const std::vector<testkit::SimJobRecord>& records)
{
    std::vector<std::uint8_t> area;
    for (const auto& r : records) {
        std::uint8_t head[8];
        plat::storeLe16(head, r.key);
        plat::storeLe16(head + 2, 0);
        plat::storeLe16(head + 4, std::uint16_t(r.data.size()));
        plat::storeLe16(head + 6, std::uint16_t(r.data.size()));
        area.insert(area.end(), head, head + 8);
        area.insert(area.end(), r.data.begin(), r.data.end());
    }
    auto block = std::make_unique<JobParamBlock>();
    std::memset(block.get(), 0, sizeof(JobParamBlock));
    UnpackJobParams(area.data(), std::uint32_t(area.size()), block.get());
    return block;
}
