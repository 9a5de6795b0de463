#pragma once
namespace app {
/// The whole invocation: alias expansion, help, JSON mode, parsing,
/// the usage report, the command and its ending. Returns the exit status.
int main_body(int argc, char** argv);
}  // namespace app
