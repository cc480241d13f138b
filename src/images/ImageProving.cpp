/*
 * Makes or finds the proof a download sends an image by, reading the file whole in recording mode.
 * A packed file's stream is also inflated to its end and measured.
 */
#include "images/ImageProving.h"

#include "images/ImageFile.h"
#include "images/InflateImage.h"

#include <algorithm>

namespace quor {

std::optional<ImageProof> proveImage(const std::string& path)
{
    ImageFile file(path);
    if (!file.openRecording())
        return std::nullopt;
    if (file.isPacked()) {
        const std::uint64_t announced = file.fullDataLength();
        const InflatedLength inflated =
            lengthIsPossible(file) ? measureInflatedLength(file, announced) : InflatedLength{};
        if (!inflated.intact || inflated.length != announced)
            return std::nullopt;
    }
    // finishProof also reads any bytes after the stream, so the proof covers the whole file.
    return file.finishProof();
}

std::optional<ImageProof> proofForImage(const std::vector<ImageProof>& proofs, const std::string& path)
{
    const auto checked =
        std::find_if(proofs.begin(), proofs.end(), [&](const ImageProof& proof) { return proof.path == path; });
    if (checked != proofs.end())
        return *checked;
    return proveImage(path);
}

} // namespace quor
