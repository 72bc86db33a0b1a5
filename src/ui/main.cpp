#include "ui/app.hpp"

int main(int argc, char** argv) { return zr::ui::run_program(argc, argv); }
