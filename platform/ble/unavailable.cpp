// A central without a backend (the BlueZ module missing, or a system with no Bluetooth backend
// yet): it reports an unsupported radio and does nothing else.
#include "backend.h"

#include <string>

namespace ble::detail {
namespace {

class UnavailableCentral : public Central {
public:
    UnavailableCentral(std::weak_ptr<CentralDelegate> delegate, std::string reason) : reason_(std::move(reason)) {
        SerialExecutor::main().post([delegate] {
            if (auto d = delegate.lock()) d->centralDidUpdateState(ManagerState::Unsupported);
        });
    }
    ManagerState state() const override { return ManagerState::Unsupported; }
    std::string unavailableReason() const override { return reason_; }
    void scanForPeripherals(const std::vector<Uuid>&) override {}
    void stopScan() override {}
    void connect(const PeripheralId&) override {}
    void cancelConnection(const PeripheralId&) override {}
    void discoverServices(const PeripheralId&, const std::vector<Uuid>&) override {}
    void discoverCharacteristics(const PeripheralId&, const Service&, const std::vector<Uuid>&) override {}
    void setNotifyValue(const PeripheralId&, const Characteristic&, bool) override {}
    void writeValue(const PeripheralId&, const Characteristic&, const Bytes&, WriteType) override {}

private:
    std::string reason_;
};

}  // namespace

std::unique_ptr<Central> createUnavailableCentral(std::weak_ptr<CentralDelegate> delegate, std::string reason) {
    return std::make_unique<UnavailableCentral>(std::move(delegate), std::move(reason));
}

}  // namespace ble::detail
