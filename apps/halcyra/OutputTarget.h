#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace halcyra {

// Where a render's bytes go, chosen so that no file a user keeps is lost by accident:
// - "-" is standard output, written directly;
// - an existing file that is not a regular file (a device, a FIFO, a terminal), or a name under
//   /dev or /proc (such as /dev/stdout), is opened and written directly, never renamed over;
// - anything else is written beside the file under a short hidden temporary name
//   (".halcyra-N.partial") and renamed over it
//   by commit(), so the name appears only when complete. A symbolic link is followed: the file
//   it points to is replaced and the link stays.
// An output that is the same file as one of the inputs (same device and inode, whatever the
// path or link), or a terminal (standard output or any other), is refused with a UsageError. Until commit(), the destructor removes the
// temporary file, and a second terminating signal does too (TerminationSignals).
class OutputTarget {
public:
    OutputTarget(const std::string& name, const std::vector<std::filesystem::path>& inputs);
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    const std::string& name() const { return _name; }
    int descriptor() const { return _descriptor; }
    // Whether the descriptor can seek back, so a header can be completed at the end.
    bool seekable() const { return _seekable; }

    // Closes the output and, for a temporary file, renames it over the final name.
    void commit();

private:
    void openDirectly(const std::filesystem::path& path);
    void openBeside(const std::filesystem::path& final);

    std::string _name;
    std::filesystem::path _final;   // the file the temporary one replaces; empty when direct
    std::filesystem::path _partial; // the temporary file; empty when direct
    int _descriptor = -1;
    bool _ownsDescriptor = false;
    bool _seekable = false;
    bool _committed = false;
};

} // namespace halcyra
