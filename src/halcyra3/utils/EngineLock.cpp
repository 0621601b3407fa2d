/*
 * Holds the one recursive mutex, built on first use.
 */
#include "halcyra3/utils/EngineLock.h"

namespace halcyra {

EngineLock::Mutex& EngineLock::mutex() {
    static Mutex m;
    return m;
}

} // namespace halcyra
