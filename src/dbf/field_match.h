#pragma once

#include <span>
#include <string>

#include "dbf/field_value.h"

namespace korvelin::dbf {

// Whether the records of two tables can go into one output: the same fields in the same
// order, each with the same name (compared without regard to case, as dBASE does), type,
// width and decimals. Empty when they match, else the first difference in words: "field 3 is
// CITY C(20) here, CITY C(25) in the first table".
std::string FirstFieldDifference(std::span<const FieldInfo> first,
                                 std::span<const FieldInfo> other);

}  // namespace korvelin::dbf
