# Sourced by the scripts that drive qelda under a real X server: a working program folder of
# their own, copied from the build's bin/ without its book database, as $prog ($out/prog), and a
# home of their own ($out/home), both made anew. Set build and out before sourcing. Gives
# `book_project NAME`: a book project's folders and its title line, without chapters.
rm -rf "$out"; mkdir -p "$out/home"
prog=$out/prog
cp -a "$build/bin" "$prog"
rm -f "$prog/book.db"
export QELDA_HOME=$prog HOME=$out/home
book_project() {
  for s in bin classes res templete tmpclasses gb2312 jardir; do mkdir -p "$prog/$1/$s"; done
  printf 'Title %s\r\n' "$1" > "$prog/$1/jardir/jartitle.txt"
}
