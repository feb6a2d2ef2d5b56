// Built with every object of the engine's library and only the libraries below it: the link
// fails when a file of the engine calls a function of a front end or of the program, however
// it was declared.
int main() { return 0; }
