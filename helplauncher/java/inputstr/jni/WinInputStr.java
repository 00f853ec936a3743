package inputstr.jni;

/** Opens the help file through the native library Ostrevel. */
public class WinInputStr {
    static {
        System.loadLibrary("Ostrevel");
    }

    /** Returns more than 32 when the help viewer was started, 2 when there is no help file. */
    public native int WinInputStr(int unused);
}
