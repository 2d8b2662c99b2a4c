// The directory window as a small file manager: change drive and
// directory, down into the focused directory and up to the parent, copy and
// delete the marked files, view or edit a text file, make a directory, and
// rename or move the focused entry. All of them run inside the shell and
// write no request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

class DirectoryWindow;

void changeDirectory(DirectoryWindow& w);  // F5, through the application
void downDirectory(DirectoryWindow& w);
void upDirectory(DirectoryWindow& w);
void copySelected(DirectoryWindow& w);
void deleteSelected(DirectoryWindow& w);
void viewFocused(DirectoryWindow& w);
void editFile(DirectoryWindow& w);
void makeDirectory(DirectoryWindow& w);
void renameOrMove(DirectoryWindow& w);
// Esc: closes the file viewer, else the file editor (then rescans); false
// when neither was open.
bool closeFileWindow(DirectoryWindow& w);

// The text after the last backslash of a path.
std::string lastComponent(std::string_view path);
// The index the directory left by Up dir has among the plain subdirectories
// of `parent`, counted in search order as the list shows them unsorted.
std::uint32_t focusAfterUp(const std::string& parent, std::string_view leftName);
// A directory path with a backslash at its end.
std::string withBackslash(std::string_view dir);

}  // namespace shell
