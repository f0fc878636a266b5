// The launcher's messages. Those for DOS function 09h end with "$" (not part of the text); the
// keyword errors go to the standard error handle, each framed by CR LF.
#pragma once

namespace selfbatch::message {

inline constexpr char memory_allocation_error[] = "\r\nMemory Allocation Error\r\n$";
inline constexpr char no_comspec[] = "\r\nCannot found \"COMSPEC\"\r\n$";
inline constexpr char cannot_execute[] = "\r\nCannot execute COMMAND.COM\r\n$";
inline constexpr char int2e_error[] = "\r\nError in INT 2E\r\n$";
inline constexpr char pattern_not_found[] = "\r\nCannot Found : $";
inline constexpr char reboot[] = "\r\nPlease reboot a machine$";

inline constexpr char out_of_stack[] = "out of stack(GOSUB)";
inline constexpr char return_without_gosub[] = "RETURN without GOSUB";
inline constexpr char undefined_label[] = "Undefined LABEL";

}  // namespace selfbatch::message
