#pragma once
// How the H.264 and HEVC parameter-set stores keep each kind of record: one
// vector per kind, sorted by the record's id, one record per id, records
// shared and replaced whole, never changed in place.
#include "Proc/CodecParsers/NALU.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Orvane::Proc::CodecParsers::Detail {

// One kind of record, kept by its id field Id.
template <class Record, uint8_t Record::*Id>
struct ParameterSetList {
    using List = std::vector<std::shared_ptr<Record>>;

    // Where the id keeps the list sorted, or in place of the record with the
    // same id.
    static void InsertOrReplace(List& list, std::shared_ptr<Record> record) {
        uint8_t const id = (*record).*Id;
        auto const place = std::lower_bound(list.begin(), list.end(), id,
                                            [](std::shared_ptr<Record> const& held, uint8_t key) {
                                                return (*held).*Id < key;
                                            });
        if (place != list.end() && (**place).*Id == id)
            *place = std::move(record);
        else
            list.insert(place, std::move(record));
    }

    // The first record from the front with the id (a list filled by hand need
    // not be sorted); empty when there is none.
    static std::shared_ptr<Record> Find(List const& list, uint8_t id) {
        for (auto const& record : list)
            if ((*record).*Id == id)
                return record;
        return {};
    }

    // Decodes the unit into a new record (with the store a PPS is decoded
    // against) and inserts it. A unit that fails to decode leaves the list as
    // it was: the half-filled record goes with the exception.
    template <class... Context>
    static void DecodeAndInsert(List& list, NALU const& unit, Context const&... context) {
        auto record = std::make_shared<Record>();
        record->Decode(unit, context...);
        InsertOrReplace(list, std::move(record));
    }
};

} // namespace Orvane::Proc::CodecParsers::Detail
