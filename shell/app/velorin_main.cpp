// The program: the application object runs everything, then ends the process.
#include "shell/app/ZIZivezuApp.h"

int main(int argc, char** argv)
{
  theApp.InitInstance(argc, argv);
  return theApp.ExitInstance();
}
