#pragma once

#include <string>
#include <string_view>

namespace korvelin::converter {

// The longest path the form holds.
constexpr std::size_t PathLimit = 60;
// The longest path derived from a form path: a 60-character directory and a 12-character name
// fit, so a path that passed its checks always names the right pattern, table and output.
constexpr std::size_t DerivedPathLimit = 79;

// The source path as the form left it (60 characters, blank-padded) made into a directory
// path: blank means startDir; a missing drive gets a leading backslash; the text ends at its
// first blank; a trailing backslash is added when there is room; capitals throughout.
std::string CompleteSourcePath(std::string_view entered, std::string_view startDir);
// The destination likewise; blank means the completed source, and after a drive's colon a
// backslash is inserted (D:OUT becomes D:\OUT\).
std::string CompleteDestinationPath(std::string_view entered, std::string_view completedSource);

// True when the form leaves the path blank, which for the destination means the source's
// directory.
bool IsBlankPath(std::string_view entered);
// True for a path with a drive and no backslash after its colon (C:DATA\): it names a
// directory below that drive's current one.
bool IsDriveRelative(std::string_view path);
// A directory as GetCurrentDir gives it (D:\ or D:\DATA), ending in a backslash.
std::string DirectoryPath(std::string_view currentDir);
// A path without a drive completed with the drive of `currentDir` (\OUT\ on D: becomes
// D:\OUT\); a path with a drive, or an empty `currentDir`, as it is.
std::string WithDriveOf(std::string_view path, std::string_view currentDir);

// A directory path as ChangeDir takes it: without its final backslash. The root "\" alone
// keeps it, since without it nothing would be named; D:\ becomes D:, the drive, whose root
// is always there.
std::string_view WithoutFinalBackslash(std::string_view path);

// The table's name with the extension PRN, in the destination directory.
std::string OutputNameFor(std::string_view destinationPath, std::string_view tablePath);

}  // namespace korvelin::converter
