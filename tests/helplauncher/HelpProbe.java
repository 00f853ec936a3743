/** Calls the native help entry once per argument and prints each result on a line. */
public class HelpProbe {
    public static void main(String[] args) {
        inputstr.jni.WinInputStr help = new inputstr.jni.WinInputStr();
        for (String arg : args) {
            System.out.println(help.WinInputStr(Integer.parseInt(arg)));
        }
    }
}
