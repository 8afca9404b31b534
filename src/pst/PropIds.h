// Property ids the messaging layer reads itself.
#pragma once

#include <cstdint>

namespace pst {

// The 16-bit ids that ReadProps keys a TPropMap by; PropTag combines one with a type into a 32-bit
// tag.
inline constexpr std::uint16_t kPidMessageClass = 0x001A;
inline constexpr std::uint16_t kPidSubject = 0x0037;
inline constexpr std::uint16_t kPidRecordKey = 0x0FF9;
inline constexpr std::uint16_t kPidDisplayName = 0x3001;
inline constexpr std::uint16_t kPidContentCount = 0x3602;
inline constexpr std::uint16_t kPidContentUnreadCount = 0x3603;
inline constexpr std::uint16_t kPidSubfolders = 0x360A;
inline constexpr std::uint16_t kPidContainerClass = 0x3613;
inline constexpr std::uint16_t kPidIpmSubTreeEntryId = 0x35E0;
// Store properties whose value is an entry id; TPstFile::FolderFromEntryIdProp turns each into a
// NID through NidOfEntryId.
inline constexpr std::uint16_t kPidIpmWastebasketEntryId = 0x35E3;
inline constexpr std::uint16_t kPidFinderEntryId = 0x35E7;
inline constexpr std::uint16_t kPidAttachDataObject = 0x3701;
inline constexpr std::uint16_t kPidAttachMethod = 0x3705;
// TPstFile::PasswordCrc reads this through AsInt32 and gives 0 when the store has no such
// property.
inline constexpr std::uint16_t kPidPstPassword = 0x67FF;

// Unlike the constants above, this is a value of the attach method property, not a property id.
inline constexpr std::int32_t kAttachEmbeddedMessage = 5;  // PidTagAttachMethod

}  // namespace pst
