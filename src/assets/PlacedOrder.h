#pragma once
// An order a delegate has placed with the asset service and not yet had delivered, kept by the
// key it was placed with: it is withdrawn by that, whatever the delegate's own key (a property a
// script may rewrite) says by then. The owner names the asset type at every call (each order it
// keeps is of one type), so the record is the key's hash and a flag. Frame thread only, as orders
// are.

#include <cstdint>

namespace vell {

class AssetDelegate;
class AssetOrder;
class Collective;
struct HashId;

// Packed: five bytes that sit in whatever room their owner's other small fields leave, as every
// component that orders an asset keeps one or two.
class [[gnu::packed]] PlacedOrder {
public:
    // Orders the asset for the delegate. An asset that is already there is delivered before this
    // returns; the delivery must call delivered. An asker that reports a key naming no file itself
    // finds that in the delivered order's failure().
    void place(Collective& collective, uint32_t type, const HashId& key, AssetDelegate* delegate,
               bool askerReports = false);
    // Notes that the order arrived (from the delegate's assetLoaded) when it is of the type this
    // one was placed with: a delegate places at most one order of a type at a time.
    void delivered(const AssetOrder& order, uint32_t type);
    // Withdraws the order, placed with that type, when it is still outstanding; nothing otherwise.
    void withdraw(Collective* collective, uint32_t type, AssetDelegate* delegate);

private:
    // The key's hash as the asset service compares keys (canonicalAssetKey): all a withdrawal
    // needs, without the key's 48 bytes of text in every component that orders.
    uint32_t keyHash_ = 0;
    bool outstanding_ = false;
};

}  // namespace vell
