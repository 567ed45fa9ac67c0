// libFuzzer entry for the profiles file reader: every input either reads as profiles that survive a
// write and a second read unchanged, or fails with the file error. Anything else aborts.

#include "persistence/connectionprofilefile.h"
#include "persistence/connectionprofilefileerror.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tabulon;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QList<ConnectionProfile> profiles = ConnectionProfileFile::decode(input);
        if (ConnectionProfileFile::decode(ConnectionProfileFile::encode(profiles)) != profiles)
            std::abort();
    } catch (const ConnectionProfileFileError&) {
    }
    return 0;
}
