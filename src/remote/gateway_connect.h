// Opening, closing and naming gateway connections: the one-argument form of Phidget_Connect,
// the gateway half of Phidget_Disconnect and the "bluetoothName" selector of Phidget_Set.
#pragma once

#include <string>

namespace orvanta {
class CalcCall;
}

// Connects to the gateway named by the one argument and asks it for its channels. Runs with
// Manager::connectDisconnect_mutex held; reports its own outcome.
void connectBluetooth(orvanta::CalcCall& call);
// Closes the gateway connection named by the one argument; reports its own outcome.
void disconnetBluetooth(orvanta::CalcCall& call);
// Sends the gateway's new Bluetooth name (at most 10 lowercase letters): 0, or -50 when the
// name is refused or no gateway connection is open (nothing is sent then).
int setBluetoothName(const std::string& name);
