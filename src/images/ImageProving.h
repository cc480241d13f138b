#pragma once
// Where a download gets the proof it sends an image by: the check's, when the check proved that
// file, else one made here by reading the file whole (a packed stream inflated to its end, its
// length and trailer checked), before the handset is sent anything of it.

#include "job/ImageProof.h"

#include <optional>
#include <string>
#include <vector>

namespace quor {

// Reads the file at `path` whole: its proof, or none when it cannot be read to its end or its
// stream is damaged, ends early or inflates to another length than its header gives. (Why is
// told apart, for the operator, by the front-ends looking at the file again.)
std::optional<ImageProof> proveImage(const std::string& path);

// The proof among `proofs` made of `path`, or a new one (proveImage).
std::optional<ImageProof> proofForImage(const std::vector<ImageProof>& proofs, const std::string& path);

} // namespace quor
