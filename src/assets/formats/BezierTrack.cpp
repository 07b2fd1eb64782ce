/*
 * Reads and writes a track's keys as tree objects, and evaluates the curve between two keys. The
 * inherited importKeys and exportKeys are handed a function from here for the key data, which
 * covers just the point and its two handles.
 */
#include "assets/formats/BezierTrack.h"

#include "core/DataTree.h"
#include "core/TextForms.h"
#include "core/math/Curves.h"

#include <cmath>

namespace vell {

namespace {

bool readVector(DataTree& tree, DataNode* keyNode, const char* name, Vector3& out) {
    DataNode* node = tree.findAttribute(keyNode, name);
    if (node == nullptr || !tree.isConvertible(node, DataKindString)) return false;
    if (!tryParseVec3(tree.getString(node), out)) return false;
    // Text that parses can still give an infinity or a NaN, and refusing it here keeps it out of
    // the curve arithmetic. By then out has been written, so a false answer can leave it changed.
    return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

bool importBezierKeyData(DataTree& tree, DataNode* keyNode, Bez3Point& value) {
    return readVector(tree, keyNode, "in", value.in) && readVector(tree, keyNode, "out", value.out) &&
           readVector(tree, keyNode, "point", value.point);
}

void exportBezierKeyData(DataTree& tree, DataNode* keyNode, const Bez3Point& value) {
    tree.setVec3(keyNode, "in", value.in);
    tree.setVec3(keyNode, "out", value.out);
    tree.setVec3(keyNode, "point", value.point);
}

}  // namespace

bool BezierTrack::importBezierTrack(DataTree& tree, DataNode* node) {
    DataNode* track = tree.findObject(node, "bezier3_track");
    if (track == nullptr) return true;
    return importKeys(tree, track, &importBezierKeyData);
}

void BezierTrack::exportBezierTrack(DataTree& tree, DataNode* node) const {
    if (keys_.empty()) return;
    exportKeys(tree, tree.addObject(node, "bezier3_track"), &exportBezierKeyData);
}

Vector3 evaluateBezierSegment(const Bez3Point& a, const Bez3Point& b, float f) {
    return evaluateCubicBezier(a.point, a.out, b.in, b.point, f);
}

}  // namespace vell
