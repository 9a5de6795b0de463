/*
 * Passes argc and argv to app::main_body and returns its result as the exit status.
 */
#include "app/main_body.hpp"

int main(int argc, char** argv) {
  return app::main_body(argc, argv);
}
