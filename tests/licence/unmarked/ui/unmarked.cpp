// A source file that forgot to say under which licence it is shared.
int Unmarked() {
    return 0;
}
