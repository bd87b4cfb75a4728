/*
 * Defines both interfaces' virtual destructors out of line, in one translation unit.
 */
#include "kestovar/handler/ConcurrentDetection.h"

namespace qel {
namespace collision {

ConcurrentDetection::Context::~Context() = default;

ConcurrentDetection::~ConcurrentDetection() = default;

} // namespace collision
} // namespace qel
