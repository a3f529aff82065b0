/*
 * Maps a table's version byte to its layout family, a display name and the kind of memo file its
 * memo pointers use, in one switch without state.
 */
#include "dbf/flavour.h"

namespace korvelin::dbf {

// A value not listed comes back as Layout::Unknown with no memo kind rather than as an error, so
// callers must test the layout.
Flavour FlavourOf(std::uint8_t version) {
  switch (version) {
    case 0x02:
      return {Layout::DBase2, "dBASE II", MemoKind::None};
    case 0x03:
      // The memo kind follows the file family, not whether a memo is present: 03h is worded as
      // without memo and still gets Dbt3, as 04h and 43h get Dbt4.
      return {Layout::DBase3, "dBASE III without memo", MemoKind::Dbt3};
    case 0x83:
      return {Layout::DBase3, "dBASE III with memo", MemoKind::Dbt3};
    case 0x07:
      return {Layout::DBase3, "Visual Objects without memo", MemoKind::Dbt3};
    case 0x87:
      return {Layout::DBase3, "Visual Objects with memo", MemoKind::Dbt3};
    case 0x8B:
      return {Layout::DBase4, "dBASE IV with memo", MemoKind::Dbt4};
    case 0x7B:
      return {Layout::DBase4, "dBASE IV with memo", MemoKind::Dbt4};
    case 0xCB:
      return {Layout::DBase4, "dBASE IV SQL table with memo", MemoKind::Dbt4};
    case 0x43:
      return {Layout::DBase4, "dBASE IV SQL table", MemoKind::Dbt4};
    case 0x63:
      return {Layout::DBase4, "dBASE IV SQL system file", MemoKind::Dbt4};
    case 0x04:
      return {Layout::DBase7, "dBASE 7 without memo", MemoKind::Dbt4};
    case 0x8C:
      return {Layout::DBase7, "dBASE 7 with memo", MemoKind::Dbt4};
    case 0xF5:
      return {Layout::FoxPro, "FoxPro 2 with memo", MemoKind::Fpt};
    case 0xFB:
      return {Layout::FoxPro, "FoxBASE", MemoKind::Fpt};
    case 0x30:
      return {Layout::VisualFoxPro, "Visual FoxPro", MemoKind::Fpt};
    case 0x31:
      return {Layout::VisualFoxPro, "Visual FoxPro with autoincrement", MemoKind::Fpt};
    case 0x32:
      return {Layout::VisualFoxPro, "Visual FoxPro with varchar", MemoKind::Fpt};
    default:
      return {Layout::Unknown, "unknown", MemoKind::None};
  }
}

}  // namespace korvelin::dbf
