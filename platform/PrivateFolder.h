// A folder of the program's own for the files it writes only for itself
// (the copies that previews show). It lies in the user's temporary folder and
// is made new on first use in each run, under a name nothing else holds, so
// no name read from a disk and no earlier file ever decides where such a file
// goes.
#pragma once
#include <string>

namespace plm {

// The folder's path, ending with "\"; empty when no folder could be made.
std::string PrivateFolder();
// Deletes the files in the folder and the folder itself; the next
// PrivateFolder() makes a new one.
void RemovePrivateFolder();

} // namespace plm
