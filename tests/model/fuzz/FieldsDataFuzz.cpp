// Fuzz target for the field-data string: the input is a joined FieldsData +
// FieldsData2 string. Reading must never fail; every value decodes (strictly
// as UTF-8, or as a day number); writing the records again and reading them
// back gives the same records, and the split over two columns joins again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FieldsData.h"
#include "Utf8Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<TFieldRecord> records = ReadFieldRecords(input);
    QByteArray written;
    for (const TFieldRecord& record : records) {
        (void)Utf8OrEmpty(record.Value);
        (void)DateOfFieldValue(record.Value);
        if (record.Value.size() > input.size()) std::abort();
        AppendFieldRecord(written, record.idField, record.Value);
    }
    const std::vector<TFieldRecord> again = ReadFieldRecords(written);
    if (again.size() != records.size()) std::abort();
    for (size_t i = 0; i < records.size(); ++i) {
        if (again[i].idField != records[i].idField) std::abort();
        // Values longer than a record can hold are cut at a character boundary.
        if (again[i].Value != Utf8Prefix(records[i].Value, kFieldValueMaxBytes)) std::abort();
    }
    QByteArray data1, data2;
    SplitFieldsData(written, kContactFieldsDataBytes, data1, data2);
    if (data1.size() > kContactFieldsDataBytes || data1 + data2 != written) std::abort();
    return 0;
}
