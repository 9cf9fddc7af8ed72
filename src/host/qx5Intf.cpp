// Default English texts of the interface error codes.
#include "host/qx5Intf.h"

namespace zqn {

// Turns an interface error code into a fixed English text through one stateless switch, returning
// a new string that the caller owns.
std::string EngDefaultInterfaceError(int32_t err) {
  switch (err) {
    case ierInterfaceNotLoaded: return "Interface not loaded";
    case ierNotImplemented: return "function not implemented";
    case ierVersionNotSupported: return "Version not supported by interface";
    case ierTimeoutOccur: return "Timeout occur";
    case ierException: return "Exception raised";
    case ierTargetDLLNotLoaded: return "Target DLL not loaded";
    case ierUnknownServerError: return "Unknown server error";
    case ierInitializationError: return "Initialization error";
    case ierIllegalCardFormat: return "Illegal card format";
    // Codes 10 to 12 have no case, so 11, for example, reaches the default.
    case ierBadInterfaceParameters: return "Bad interface parameters";
    case ierBadActDeviceParameters: return "Bad ActDevice parameters";
    case ierDeviceNotFound: return "Device not found";
    case ierDeviceReportError: return "Device report error";
    case ierDeviceLocked: return "Device was locked";
    case ierCardNotFound: return "Card not found";
    case ierConfirmTransactionError: return "Confirm transaction error";
    case ierRollbackTransactionError: return "Rollback transaction error";
    case ierConnectError: return "Error connecting to service";
    // Success (0) and codes such as 21 or 1000 also give an empty string, so empty means "no
    // default text", not "no error". Value 27 has two names in the header, and only one could
    // become a case label here.
    default: return std::string();
  }
}

}  // namespace zqn
