// The line rules again, built on the plain block code that processors without 512-bit byte
// masks run (the other program takes the wide code wherever the machine has it).
#include "line_rules.cpp"
