/* The baseline of the instruction count: a C program that prints one line with puts, built and
 * linked the ordinary way. */
#include <stdio.h>

int main(void) {
  puts(" Result =   70.3084488    ");
  return 0;
}
