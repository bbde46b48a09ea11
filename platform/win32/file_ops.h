// File operations by wide name. Failures raise IOError with the file name and the system's reason.
#pragma once

#include "../../orvo_export.h"

#include <string>

namespace platform {

// The system's bytes of a wide file name (WideToName); raises IOError for a name that has no
// exact form, which names no file.
ORVO_EXPORT std::string SystemName(const std::wstring& path);

ORVO_EXPORT bool FileExists(const std::wstring& path);

// Removes a file.
ORVO_EXPORT void DeleteFile(const std::wstring& path);

// Renames `from` to `to`; an existing `to` is replaced in one step.
ORVO_EXPORT void RenameFile(const std::wstring& from, const std::wstring& to);

// Puts the complete file `replacement` in the place of `target` so that, whenever the process or
// the machine stops, `target` names either its old complete contents or the new ones: the
// replacement is flushed to disk, takes the target's permission bits (and owner, where allowed),
// is renamed over it, and the folder is flushed after the rename.
ORVO_EXPORT void ReplaceFile(const std::wstring& replacement, const std::wstring& target);

// Flushes a written file's contents to disk.
ORVO_EXPORT void SyncFile(const std::wstring& path);

// The folder that holds `path`: the text before its last '/', "/" for a name in the root, "."
// for a bare name.
ORVO_EXPORT std::string FolderOf(const std::string& path);

// Flushes the folder that holds `path`, so a rename or a new name in it survives a power loss.
ORVO_EXPORT void SyncParentFolder(const std::wstring& path);

} // namespace platform
