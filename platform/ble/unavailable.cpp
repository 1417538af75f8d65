// A central without a backend (the BlueZ module missing, or a system with no Bluetooth backend
// yet): it reports an unsupported radio and does nothing else.
#include "backend.h"

namespace ble::detail {
namespace {

class UnavailableCentral : public Central {
public:
    explicit UnavailableCentral(std::weak_ptr<CentralDelegate> delegate) {
        SerialExecutor::main().post([delegate] {
            if (auto d = delegate.lock()) d->centralDidUpdateState(ManagerState::Unsupported);
        });
    }
    ManagerState state() const override { return ManagerState::Unsupported; }
    void scanForPeripherals(const std::vector<Uuid>&) override {}
    void stopScan() override {}
    void connect(const PeripheralId&) override {}
    void cancelConnection(const PeripheralId&) override {}
    void discoverServices(const PeripheralId&, const std::vector<Uuid>&) override {}
    void discoverCharacteristics(const PeripheralId&, const Service&, const std::vector<Uuid>&) override {}
    void setNotifyValue(const PeripheralId&, const Characteristic&, bool) override {}
    void writeValue(const PeripheralId&, const Characteristic&, const Bytes&, WriteType) override {}
};

}  // namespace

std::unique_ptr<Central> createUnavailableCentral(std::weak_ptr<CentralDelegate> delegate) {
    return std::make_unique<UnavailableCentral>(std::move(delegate));
}

}  // namespace ble::detail
