#include "halcyra/OutputTarget.h"

#include "halcyra/TerminationSignals.h"
#include "halcyra/UsageError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace halcyra {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it belongs right after the failing call, before another one can overwrite it.
std::string reason() { return std::strerror(errno); }

bool underSystemTree(const fs::path& path) {
    const std::string absolute = fs::absolute(path).lexically_normal().string();
    return absolute.rfind("/dev/", 0) == 0 || absolute.rfind("/proc/", 0) == 0;
}

// The file a chain of symbolic links ends at (which need not exist yet).
fs::path followLinks(fs::path path, const std::string& name) {
    for (int hops = 0;; ++hops) {
        std::error_code error;
        // symlink_status looks at the link itself. A missing path is not a link either, so a
        // dangling link yields its target, which is then created.
        if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
        // Bounds the walk, since links that point at each other would otherwise loop forever.
        if (hops == 40) throw Error("Cannot write " + name + ": too many levels of symbolic links.");
        const fs::path target = fs::read_symlink(path, error);
        if (error) throw Error("Cannot write " + name + ": " + error.message() + ".");
        // A relative target counts from the directory of its link: /music/out.wav pointing to
        // takes/1.wav gives /music/takes/1.wav.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void refuseInputs(const struct stat& output, const std::string& name, const std::vector<fs::path>& inputs) {
    for (const fs::path& input : inputs) {
        struct stat in {};
        // An input that cannot be examined is passed over here; it cannot be matched with the
        // output.
        if (stat(input.c_str(), &in) == 0 && sameFile(in, output)) {
            throw UsageError("Refusing to write " + name + ": it is the input " + input.string() + ".");
        }
    }
}

// Sound data on a terminal is gibberish to the person reading it and can leave the terminal in
// a strange state, as a careful command-line tool knows.
void refuseTerminal(int descriptor, const std::string& name) {
    if (isatty(descriptor) == 0) return;
    throw UsageError("Refusing to write sound to the terminal " + name +
                     ": redirect it to a file or a program (-o - > out.wav, -o - | aplay), or name a file.");
}

} // namespace

OutputTarget::OutputTarget(const std::string& name, const std::vector<fs::path>& inputs) : _name(name) {
    struct stat existing {};
    if (name == "-") {
        if (fstat(STDOUT_FILENO, &existing) == 0) refuseInputs(existing, "standard output", inputs);
        refuseTerminal(STDOUT_FILENO, "standard output");
        _descriptor = STDOUT_FILENO;
    } else if (stat(name.c_str(), &existing) == 0) {
        refuseInputs(existing, name, inputs);
        if (S_ISDIR(existing.st_mode)) throw Error("Cannot write " + name + ": it is a directory.");
        // The name is tested as well as the type: /dev/stdout redirected to a regular file looks
        // regular to stat, yet renaming over it would replace the entry in /dev.
        if (!S_ISREG(existing.st_mode) || underSystemTree(name)) {
            openDirectly(name);
            try {
                refuseTerminal(_descriptor, name);
            } catch (const UsageError&) {
                close(_descriptor); // the destructor does not run for a constructor that throws
                throw;
            }
        } else {
            openBeside(followLinks(name, name));
        }
    } else if (underSystemTree(name)) {
        // Nothing is created under /dev or /proc, so a name missing there is an error.
        throw Error("Cannot write " + name + ": " + reason() + ".");
    } else {
        openBeside(followLinks(name, name));
    }
    // Pipes and FIFOs fail this call, which moves nothing on a descriptor that can seek.
    _seekable = lseek(_descriptor, 0, SEEK_CUR) != -1;
}

void OutputTarget::openDirectly(const fs::path& path) {
    // Blocks on a FIFO until a reader opens it; a terminating signal interrupts the wait.
    _descriptor = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (_descriptor < 0) {
        if (TerminationSignals::received() != 0) throw Error("Cannot write " + _name + ": interrupted.");
        throw Error("Cannot write " + _name + ": " + reason() + ".");
    }
    _ownsDescriptor = true;
}

void OutputTarget::openBeside(const fs::path& final) {
    const fs::path directory = final.has_parent_path() ? final.parent_path() : fs::path(".");
    struct stat previous {};
    const bool replacing = stat(final.c_str(), &previous) == 0;
    std::random_device random;
    for (int attempt = 0; attempt < 100 && _descriptor < 0; ++attempt) {
        // Short, whatever the length of the final name: a name of the longest length a directory
        // allows must still leave room for its temporary.
        _partial = directory / (".halcyra-" + std::to_string(random() % 1000000) + ".partial");
        _descriptor = open(_partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (_descriptor < 0 && errno != EEXIST) break;
    }
    if (_descriptor < 0) {
        _partial.clear();
        throw Error("Cannot write " + _name + ": cannot create a file in its directory (" + reason() + ").");
    }
    _ownsDescriptor = true;
    _final = final;
    TerminationSignals::setPartialFile(_partial.string());
    // The replacement keeps the permissions of the file it replaces.
    if (replacing) fchmod(_descriptor, previous.st_mode & 07777);
}

OutputTarget::~OutputTarget() {
    if (_ownsDescriptor && _descriptor >= 0) close(_descriptor);
    // Also covers a commit() that failed halfway: the descriptor is then -1 and is not closed
    // twice, but the temporary file still goes.
    if (!_committed && !_partial.empty()) {
        unlink(_partial.c_str());
        TerminationSignals::setPartialFile("");
    }
}

void OutputTarget::commit() {
    if (_ownsDescriptor) {
        const int descriptor = _descriptor;
        // Forgotten before closing, so that the destructor does not close it again if the error
        // below is thrown.
        _descriptor = -1;
        // Closing comes before the rename because some file systems report a failed write only
        // here, and the old file must survive that.
        if (close(descriptor) != 0) throw Error("Cannot write " + _name + ": " + reason() + ".");
    }
    if (!_partial.empty()) {
        if (rename(_partial.c_str(), _final.c_str()) != 0) throw Error("Cannot write " + _name + ": " + reason() + ".");
        TerminationSignals::setPartialFile("");
    }
    _committed = true;
}

} // namespace halcyra
