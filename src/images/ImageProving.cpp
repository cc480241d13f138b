#include "images/ImageProving.h"

#include "images/ImageFile.h"
#include "images/InflateImage.h"

#include <algorithm>

namespace quor {

std::optional<ImageProof> proveImage(const std::string& path, std::string& problem)
{
    ImageFile file(path);
    if (!file.openRecording()) {
        problem = file.problem();
        return std::nullopt;
    }
    if (file.isPacked()) {
        const std::uint64_t announced = file.fullDataLength();
        const InflatedLength inflated =
            lengthIsPossible(file) ? measureInflatedLength(file, announced) : InflatedLength{};
        if (!inflated.intact || inflated.length != announced) {
            problem = "its packed data is damaged, cut short or of another length than its header gives";
            return std::nullopt;
        }
    }
    auto proof = file.finishProof();
    if (!proof)
        problem = file.problem();
    return proof;
}

std::optional<ImageProof> proofForImage(const std::vector<ImageProof>& proofs, const std::string& path,
                                        std::string& problem)
{
    const auto checked =
        std::find_if(proofs.begin(), proofs.end(), [&](const ImageProof& proof) { return proof.path == path; });
    if (checked != proofs.end())
        return *checked;
    return proveImage(path, problem);
}

} // namespace quor
