<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>ScanDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>正在连接雷达 ......</source>
        <translation>Connecting lidar ......</translation>
    </message>
</context>
<context>
    <name>SampleRateDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>请输入 5.0 至 12.0 Hz，步长 0.1</source>
        <translation>Enter 5.0 to 12.0 Hz in steps of 0.1</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>LoginForm</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>MainWindow</source>
        <translation>MainWindow</translation>
    </message>
    <message>
        <source>画面已暂停，无法转动：请先连接雷达</source>
        <translation>The picture is paused and cannot be turned: connect the lidar first</translation>
    </message>
    <message>
        <source>画面已暂停，最后的转动没有显示过，已撤销，未保存：请先连接雷达</source>
        <translation>The picture is paused: the last turns were never shown, so they were taken back and nothing was saved; connect the lidar first</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;连接&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;Connection&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>保存数据</source>
        <translation>Save data</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;保存数据&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;Save data&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>增加扫描频率</source>
        <translation>Increase scan frequency</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;增加扫描频率&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;Increase scan frequency&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>减小扫描频率</source>
        <translation>Reduce the scanning frequency</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;减小扫描频率&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;Reduce the scanning frequency&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;关于&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;About&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>检测更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;更新&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;Check for updates&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>附加选项</source>
        <translation>Additional options</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;附加选项&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;Additional options&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>逆时针旋转</source>
        <translation>Counterclockwise</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;逆时针旋转&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;Counterclockwise&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>顺时针旋转</source>
        <translation>Clockwise</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;顺时针旋转&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;Clockwise&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>切换采样频率</source>
        <translation>Switching sampling frequency</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;切换采样频率&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;Switching sampling frequency&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>解锁校准</source>
        <translation>Unlock</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;解锁校准&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;Unlock&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>深黑色</source>
        <translation>darkblack</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;深黑色&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;darkblack&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>浅蓝色</source>
        <translation>lightblue</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;浅蓝色&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;lightblue&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>配置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Software Version: %1</source>
        <translation>Software Version: %1</translation>
    </message>
    <message>
        <source>SDK Version: %1</source>
        <translation>SDK Version: %1</translation>
    </message>
    <message>
        <source> Model: </source>
        <translation> Model: </translation>
    </message>
    <message>
        <source>%1Hz</source>
        <translation>%1Hz</translation>
    </message>
    <message>
        <source>正在连接雷达 ......</source>
        <translation>Connecting lidar ......</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>待机</source>
        <translation>Standby</translation>
    </message>
    <message>
        <source>工作</source>
        <translation>Working</translation>
    </message>
    <message>
        <source>端口异常</source>
        <translation>The port is abnormal</translation>
    </message>
    <message>
        <source>连接雷达失败</source>
        <translation>Failed to connect lidar</translation>
    </message>
    <message>
        <source>开启雷达失败</source>
        <translation>Failed to open lidar</translation>
    </message>
    <message>
        <source>串口阻塞,雷达异常</source>
        <translation>Lidar exception,block</translation>
    </message>
    <message>
        <source>采集未能及时停止，请断开连接后重试</source>
        <translation>The acquisition did not stop in time; disconnect and try again</translation>
    </message>
    <message>
        <source>雷达异常</source>
        <translation>Lidar exception</translation>
    </message>
    <message>
        <source>文本文件(*.txt)</source>
        <translation>Text Files(*.txt)</translation>
    </message>
    <message>
        <source>登录密码错误!!!</source>
        <translation>Login password error!!!</translation>
    </message>
    <message>
        <source>加锁校准</source>
        <translation>Lock</translation>
    </message>
    <message>
        <source>增加基线</source>
        <translation>Increase the baseline</translation>
    </message>
    <message>
        <source>减小基线</source>
        <translation>Reduce the baseline</translation>
    </message>
    <message>
        <source>保存校准</source>
        <translation>Save calibration</translation>
    </message>
    <message>
        <source>当前矫正角度为零， 无需矫正</source>
        <translation>The current angle is zero, No calibration required</translation>
    </message>
    <message>
        <source>正在校准零位, 请稍等 ......</source>
        <translation>Zeroing is being calibrated, please wait ......</translation>
    </message>
    <message>
        <source>正在启动新程序 ......</source>
        <translation>Starting the new program ......</translation>
    </message>
    <message>
        <source>设置逆时针方向成功</source>
        <translation>Set counterclockwise rotation to succeed</translation>
    </message>
    <message>
        <source>设置顺时针方向成功</source>
        <translation>Set clockwise rotation to succeed</translation>
    </message>
    <message>
        <source>设置旋转方向失败</source>
        <translation>Setting the rotation direction failed</translation>
    </message>
    <message>
        <source>切换采样频率失败</source>
        <translation>Switching the sampling frequency failed</translation>
    </message>
    <message>
        <source>设置扫描频率失败</source>
        <translation>Setting the scan frequency failed</translation>
    </message>
</context>
<context>
    <name>Plot</name>
    <message>
        <source>角度: 000.0000|距离: 00000</source>
        <translation>Angle: 000.0000|Distance: 00000</translation>
    </message>
    <message>
        <source>角度: 000.0000 | 距离: 00000</source>
        <translation>Angle: 000.0000 | Distance: 00000</translation>
    </message>
    <message>
        <source>角度: %1 | 距离: %2</source>
        <translation>Angle: %1 | Distance: %2</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>程式崩溃</source>
        <translation>Progress crash</translation>
    </message>
    <message>
        <source>&lt;FONT size=4&gt;&lt;div&gt;&lt;b&gt;对于发生的错误，表示诚挚的歉意&lt;/b&gt;&lt;br/&gt;&lt;/div&gt;</source>
        <translation>&lt;FONT size=4&gt;&lt;div&gt;&lt;b&gt;We sincerely apologize for the mistakes that occurred&lt;/b&gt;&lt;br/&gt;&lt;/div&gt;</translation>
    </message>
    <message>
        <source>&lt;div&gt;错误代码：%1&lt;/div&gt;&lt;div&gt;错误地址：%2&lt;/div&gt;&lt;/FONT&gt;</source>
        <translation>&lt;div&gt;error code：%1&lt;/div&gt;&lt;div&gt;error address：%2&lt;/div&gt;&lt;/FONT&gt;</translation>
    </message>
</context>
<context>
    <name>RevolutionFile</name>
    <message>
        <source>无法保存文件 %1：%2</source>
        <translation>Cannot save the file %1: %2</translation>
    </message>
    <message>
        <source>它是%1，不是普通文件</source>
        <translation>it is %1, not a regular file</translation>
    </message>
    <message>
        <source>它链接到 %1，那是%2，不是普通文件</source>
        <translation>it links to %1, which is %2, not a regular file</translation>
    </message>
    <message>
        <source>它的符号链接层数太多或成环</source>
        <translation>its symbolic links go too deep or round in a circle</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>a folder</translation>
    </message>
    <message>
        <source>设备文件</source>
        <translation>a device</translation>
    </message>
    <message>
        <source>命名管道</source>
        <translation>a named pipe</translation>
    </message>
    <message>
        <source>套接字</source>
        <translation>a socket</translation>
    </message>
    <message>
        <source>特殊文件</source>
        <translation>a special file</translation>
    </message>
</context>
<context>
    <name>FileErrorText</name>
    <message>
        <source>文件夹不存在</source>
        <translation>the folder does not exist</translation>
    </message>
    <message>
        <source>路径中的某一级不是文件夹</source>
        <translation>a part of the path is not a folder</translation>
    </message>
    <message>
        <source>同名的文件夹已存在</source>
        <translation>a folder of that name is in the way</translation>
    </message>
    <message>
        <source>没有写入权限</source>
        <translation>no permission to write there</translation>
    </message>
    <message>
        <source>磁盘是只读的</source>
        <translation>the disk is read-only</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>文件超出了系统允许的大小</source>
        <translation>the file is larger than the system allows</translation>
    </message>
    <message>
        <source>文件名太长</source>
        <translation>the file name is too long</translation>
    </message>
    <message>
        <source>打开的文件太多</source>
        <translation>too many files are open</translation>
    </message>
    <message>
        <source>磁盘读写出错</source>
        <translation>the disk reported an input/output error</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>没有读取权限</source>
        <translation>no permission to read it</translation>
    </message>
</context>
<context>
    <name>SelectUI</name>
    <message>
        <source>R5</source>
        <translation>R5</translation>
    </message>
    <message>
        <source>R5Vex</source>
        <translation>R5Vex</translation>
    </message>
    <message>
        <source>J9</source>
        <translation>J9</translation>
    </message>
    <message>
        <source>J9Vex</source>
        <translation>J9Vex</translation>
    </message>
    <message>
        <source>M7</source>
        <translation>M7</translation>
    </message>
    <message>
        <source>M7L</source>
        <translation>M7L</translation>
    </message>
    <message>
        <source>K3</source>
        <translation>K3</translation>
    </message>
    <message>
        <source>掉电保护</source>
        <translation>Power-off protection</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>英文</source>
        <translation>English</translation>
    </message>
    <message>
        <source>浅蓝色</source>
        <translation>lightblue</translation>
    </message>
    <message>
        <source>深黑</source>
        <translation>darkblack</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>lightblue</source>
        <translation>lightblue</translation>
    </message>
    <message>
        <source>darkblack</source>
        <translation>darkblack</translation>
    </message>
    <message>
        <source>连接雷达失败.</source>
        <translation>Failed to connect lidar.</translation>
    </message>
    <message>
        <source>是否继续?</source>
        <translation>Continue?</translation>
    </message>
    <message>
        <source>雷达设备连接出现意外错误.</source>
        <translation>Abnormal connection of lidar.</translation>
    </message>
    <message>
        <source>雷达设备连接错误.即将退出</source>
        <translation>Lidar is connection error.it is about to exit</translation>
    </message>
    <message>
        <source>是否重试</source>
        <translation>Retry?</translation>
    </message>
    <message>
        <source>当前雷达默认掉电保护功能是%1.是否确定%2?</source>
        <translation>The current lidar default power-off protection function is %1.is it OK to %2?</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>ON</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>OFF</translation>
    </message>
    <message>
        <source>     [待机] 型号: %1    固件版本: %2.%3.%4   硬件版本: %5   序列号: %6</source>
        <translation>     [Standby] Model: %1    Firmware version: %2.%3.%4   Hardware version: %5   Serial Number: %6</translation>
    </message>
    <message>
        <source>设置雷达掉电保护功能失败.</source>
        <translation>Failed to set the lidar's power-off protection.</translation>
    </message>
    <message>
        <source>当前雷达掉电保护功能是%1.</source>
        <translation>The lidar's power-off protection is %1.</translation>
    </message>
    <message>
        <source>无法读取雷达掉电保护功能的状态.</source>
        <translation>The state of the lidar's power-off protection cannot be read.</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>附加功能</source>
        <translation>Additional options</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>执行</source>
        <translation>Execute</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;更新参数&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;Update parameters&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;执行&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:12pt; color:#00aa00;&quot;&gt;Execute&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>模组配置</source>
        <translation>Mudule</translation>
    </message>
    <message>
        <source>底座配置</source>
        <translation>Base</translation>
    </message>
    <message>
        <source>电压检测</source>
        <translation>Testing</translation>
    </message>
    <message>
        <source>固件升级</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source> 系统更新</source>
        <translation> Update</translation>
    </message>
    <message>
        <source>采样触发阈值</source>
        <translation>SRThreshold</translation>
    </message>
    <message>
        <source>远端偏移量</source>
        <translation>Offset_PositionToDisatance</translation>
    </message>
    <message>
        <source>角度修正 </source>
        <translation>AngleCorrectForRunPositive </translation>
    </message>
    <message>
        <source>距离修正值</source>
        <translation>CentroidCorrect</translation>
    </message>
    <message>
        <source>采样频率</source>
        <translation>SampleRate</translation>
    </message>
    <message>
        <source>雷达老化</source>
        <translation>Ageing</translation>
    </message>
    <message>
        <source>抗强光干扰</source>
        <translation>Flag_SN_Deal</translation>
    </message>
    <message>
        <source>角度修正方向</source>
        <translation>AngleCorrectForRunInversion</translation>
    </message>
    <message>
        <source>数据协议版本</source>
        <translation>ProtocolVersion</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baudrate</translation>
    </message>
    <message>
        <source>抗镜面干扰</source>
        <translation>Flag_GN_Deal</translation>
    </message>
    <message>
        <source> 角度修正标志</source>
        <translation> FlagAngleCorrectForDistance</translation>
    </message>
    <message>
        <source>通讯阈值(153600)</source>
        <translation>ComTheshlod(153600)</translation>
    </message>
    <message>
        <source>通讯阈值(230400)</source>
        <translation>ComThreshold(230400)</translation>
    </message>
    <message>
        <source>上电阈值调整</source>
        <translation>PwrOnUpThresholdAdj</translation>
    </message>
    <message>
        <source>通讯阈值(115200)</source>
        <translation>ComThreshold(115200)</translation>
    </message>
    <message>
        <source>下行通讯阈值</source>
        <translation>ComThreshold</translation>
    </message>
    <message>
        <source>老化次数</source>
        <translation>Ageing Times</translation>
    </message>
    <message>
        <source> 老化时间</source>
        <translation> AgeingTime</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>逆时针</source>
        <translation>Counterclockwise</translation>
    </message>
    <message>
        <source>顺时针</source>
        <translation>Clockwise</translation>
    </message>
    <message>
        <source>自动调速开关</source>
        <translation>AutoSPD</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>默认转速</source>
        <translation>DefaultSPD</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>SerialNumber</translation>
    </message>
    <message>
        <source>低功耗开关</source>
        <translation>LowPWR</translation>
    </message>
    <message>
        <source>工作下行阈值</source>
        <translation>WorkTHR</translation>
    </message>
    <message>
        <source>电机默认旋转方向</source>
        <translation>MotorDIR</translation>
    </message>
    <message>
        <source> 工作AD值</source>
        <translation> WorkAD</translation>
    </message>
    <message>
        <source>默认采样频率</source>
        <translation>SampleRate</translation>
    </message>
    <message>
        <source>升级AD值</source>
        <translation>IspAD</translation>
    </message>
    <message>
        <source>扫描 </source>
        <translation>ScanModel </translation>
    </message>
    <message>
        <source>连续扫描</source>
        <translation>Continuous</translation>
    </message>
    <message>
        <source>间断扫描</source>
        <translation>Intermittent</translation>
    </message>
    <message>
        <source>电机启动脉宽</source>
        <translation>MotorPUL</translation>
    </message>
    <message>
        <source> 升级阈值</source>
        <translation> IspTHR</translation>
    </message>
    <message>
        <source>电机启动AD值</source>
        <translation>MotorAD</translation>
    </message>
    <message>
        <source>待机电压</source>
        <translation>StandbyVoltage</translation>
    </message>
    <message>
        <source> 最大负载电压</source>
        <translation> MaxLoadVoltage</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>擦除</source>
        <translation>Erase</translation>
    </message>
    <message>
        <source>检测更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>升级过程中， 如果没有提示断电， 请勿断电</source>
        <translation>During the upgrade, if there is no power off, do not power off</translation>
    </message>
    <message>
        <source>当前雷达端口不支持升级， 请换到另外一个端口后再升级</source>
        <translation>The current lidar port does not support upgrade,please change to another port and then upgrade</translation>
    </message>
    <message>
        <source>请选择离线升级固件</source>
        <translation>Please select to upgrade firmware offline</translation>
    </message>
    <message>
        <source>采集未能及时停止，请断开连接后重试</source>
        <translation>The acquisition did not stop in time; disconnect and try again</translation>
    </message>
    <message>
        <source>无法获取固件列表</source>
        <translation>Cannot fetch the firmware list</translation>
    </message>
    <message>
        <source>固件只通过 https 下载，已拒绝：%1</source>
        <translation>Firmware is fetched over https only; refused: %1</translation>
    </message>
    <message>
        <source>当前固件已是最新</source>
        <translation>The current firmware is already the latest version</translation>
    </message>
    <message>
        <source>可用固件</source>
        <translation>Updateable firmware</translation>
    </message>
    <message>
        <source>版本:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>开启模式失败,请重新插拔设备</source>
        <translation>The current non-configuration mode,please re-plug the device</translation>
    </message>
    <message>
        <source>当前非配置模式,请重新插拔设备</source>
        <translation>The current non-configuration mode,please re-plug the device</translation>
    </message>
    <message>
        <source>请重新插拔设备</source>
        <translation>please re-plug the device</translation>
    </message>
    <message>
        <source>读取模组参数失败</source>
        <translation>Failed to read the module parameters</translation>
    </message>
    <message>
        <source>当前雷达型号不支持</source>
        <translation>Current lidar dose not support</translation>
    </message>
    <message>
        <source>序列号选项是无效值, 请设置正确后再更新</source>
        <translation>The serial number option is an invalid value, please correct it before updating</translation>
    </message>
    <message>
        <source>%1选项是无效值, 请设置正确后再更新</source>
        <translation>%1 option is an invalid value, please correct it before updating</translation>
    </message>
    <message>
        <source>请先读取底座参数</source>
        <translation>Read the base parameters first</translation>
    </message>
    <message>
        <source>保存配置成功</source>
        <translation>Save configuration successfully</translation>
    </message>
    <message>
        <source>保存配置失败</source>
        <translation>Failed to save configuration</translation>
    </message>
    <message>
        <source>打开固件失败</source>
        <translation>Failed to open the firmware</translation>
    </message>
    <message>
        <source>更新固件成功</source>
        <translation>Update the firmware successfully</translation>
    </message>
    <message>
        <source>更新固件失败</source>
        <translation>Failed to update the firmware</translation>
    </message>
    <message>
        <source>升级固件</source>
        <translation>Upgrade firmware</translation>
    </message>
    <message>
        <source>Bin Files(*.bin);; Hex Files(*.hex)</source>
        <translation>Bin Files(*.bin);; Hex Files(*.hex)</translation>
    </message>
    <message>
        <source>文件格式不正确</source>
        <translation>The file format is incorrect</translation>
    </message>
    <message>
        <source>固件错误</source>
        <translation>Firmware error</translation>
    </message>
    <message>
        <source>升级固件缺失: %1</source>
        <translation>Part of the firmware is missing: %1</translation>
    </message>
    <message>
        <source>开始负载电压检测......</source>
        <translation>Start standby voltage detection......</translation>
    </message>
    <message>
        <source>校准偏移值:250mv</source>
        <translation>Calibration offset:250mv</translation>
    </message>
    <message>
        <source>待机电压:%1</source>
        <translation>Standby voltage:%1</translation>
    </message>
    <message>
        <source>待机电压检测完成</source>
        <translation>Standby voltage detection completed</translation>
    </message>
    <message>
        <source>开启负载电压检测.....</source>
        <translation>Start load voltage detection......</translation>
    </message>
    <message>
        <source>负载比例:%1%</source>
        <translation>Load percentage:%1%</translation>
    </message>
    <message>
        <source>负载电压:%1</source>
        <translation>Load voltage:%1</translation>
    </message>
    <message>
        <source>负载电压检测完成,  正在退出.....</source>
        <translation>Load voltage detection completed,  exiting.....</translation>
    </message>
    <message>
        <source>退出完成</source>
        <translation>Exited</translation>
    </message>
    <message>
        <source>待机电压检测失败：设备未及时给出读数</source>
        <translation>Standby voltage detection failed: the device gave no reading in time</translation>
    </message>
    <message>
        <source>负载比例检测失败：负载比例未及时降到0.1</source>
        <translation>Load percentage detection failed: the load ratio did not fall to 0.1 in time</translation>
    </message>
    <message>
        <source>负载电压检测失败：设备未及时给出读数</source>
        <translation>Load voltage detection failed: the device gave no reading in time</translation>
    </message>
    <message>
        <source>电压检测失败：设备未进入配置模式</source>
        <translation>Voltage detection failed: the device did not enter configuration mode</translation>
    </message>
    <message>
        <source>待机电压检测失败：设备未应答待机测试命令</source>
        <translation>Standby voltage detection failed: the device did not answer the standby test command</translation>
    </message>
    <message>
        <source>待机电压检测失败：设备回复错误</source>
        <translation>Standby voltage detection failed: the device answered with an error</translation>
    </message>
    <message>
        <source>负载电压检测失败：设备未应答开启负载命令</source>
        <translation>Load voltage detection failed: the device did not answer the command that switches the load on</translation>
    </message>
    <message>
        <source>负载电压检测失败：设备未应答负载测试命令</source>
        <translation>Load voltage detection failed: the device did not answer the load test command</translation>
    </message>
    <message>
        <source>负载比例检测失败：设备回复错误</source>
        <translation>Load percentage detection failed: the device answered with an error</translation>
    </message>
    <message>
        <source>负载电压检测失败：设备回复错误</source>
        <translation>Load voltage detection failed: the device answered with an error</translation>
    </message>
    <message>
        <source>负载未能关闭，请给设备断电</source>
        <translation>The load could not be switched off; please power the device off</translation>
    </message>
    <message>
        <source>电压测试未能结束：设备未确认结束测试命令</source>
        <translation>The voltage test could not be ended: the device did not confirm the command that ends it</translation>
    </message>
    <message>
        <source>待机电压检测失败：读数不是数字</source>
        <translation>Standby voltage detection failed: the reading is not a number</translation>
    </message>
    <message>
        <source>负载电压检测失败：读数不是数字</source>
        <translation>Load voltage detection failed: the reading is not a number</translation>
    </message>
    <message>
        <source>开启校准模式失败</source>
        <translation>Failed to start calibration mode</translation>
    </message>
    <message>
        <source>雷达可能仍处于配置模式，请关闭雷达电源后重新上电</source>
        <translation>The lidar may still be in configuration mode: switch it off and on again</translation>
    </message>
    <message>
        <source>失败的命令: %1</source>
        <translation>Command that failed: %1</translation>
    </message>
    <message>
        <source>角度校准中断：雷达未确认 %1，角度未保存。请关闭雷达电源后重新上电，雷达将恢复之前保存的零位</source>
        <translation>Angle calibration stopped: the lidar did not confirm %1, the angle was not saved. Switch the lidar off and on: it then returns to the zero angle saved before</translation>
    </message>
    <message>
        <source>无法确认角度是否已保存 (%1 未应答)。请关闭雷达电源后重新上电，再检查零位</source>
        <translation>Could not confirm whether the angle was saved (%1 not answered). Switch the lidar off and on, then check the zero angle</translation>
    </message>
    <message>
        <source>%1 的回复中没有波特率</source>
        <translation>The reply to %1 names no baud rate</translation>
    </message>
    <message>
        <source>负载比例检测失败：回复不是非负小数</source>
        <translation>Load ratio detection failed: the reply is not a non-negative decimal</translation>
    </message>
    <message>
        <source>当前非矫正模式,请重新插拔设备</source>
        <translation>The current non-configuration mode,please re-plug the device</translation>
    </message>
    <message>
        <source>保存角度校准失败！！</source>
        <translation>Failed to save!!</translation>
    </message>
    <message>
        <source>保存角度校准成功！！</source>
        <translation>Saved successfully!!</translation>
    </message>
    <message>
        <source>角度校准未完成：已调整 %1 度，共 %2 度</source>
        <translation>Angle calibration incomplete: %1 of %2 degrees applied</translation>
    </message>
    <message>
        <source>已调整的角度已保存</source>
        <translation>The applied angle has been saved</translation>
    </message>
    <message>
        <source>开始检验雷达.....</source>
        <translation>Start testing lidar.....</translation>
    </message>
    <message>
        <source>检验出错, 请重新插拔雷达后, 再升级</source>
        <translation>Test error, please re-plug the lidar, then upgrade.</translation>
    </message>
    <message>
        <source>检验出错</source>
        <translation>Test error</translation>
    </message>
    <message>
        <source>检验成功</source>
        <translation>Successful test</translation>
    </message>
    <message>
        <source>连接雷达失败, 是否继续?</source>
        <translation>Lidar connection failed, continue?</translation>
    </message>
    <message>
        <source>开始升级</source>
        <translation>Start to upgrade lidar</translation>
    </message>
    <message>
        <source>初始化雷达失败.开启重试....</source>
        <translation>Failed to initialize lidar and start retry</translation>
    </message>
    <message>
        <source>连接雷达失败, 请检查雷达连接, 是否继续?</source>
        <translation>Failed to connect lidar, please check lidar,continue?</translation>
    </message>
    <message>
        <source>初始化雷达成功</source>
        <translation>Initialization lidar is complete.</translation>
    </message>
    <message>
        <source>正在升级中......</source>
        <translation>Upgrading......</translation>
    </message>
    <message>
        <source>初始化雷达失败, 是否继续?</source>
        <translation>Failed to initialize lidar, continu?</translation>
    </message>
    <message>
        <source>雷达升级失败， 请快速给雷达断电上电, 然后继续</source>
        <translation>Failed to upgrade lidar, please power off the lidar quickly then continue.</translation>
    </message>
    <message>
        <source>校验失败, 开启重试...</source>
        <translation>Failed to verify,open retry...</translation>
    </message>
    <message>
        <source>校验失败,重新上电雷达, 是否继续?</source>
        <translation>Failed to verify,please re-power lidar,continue?</translation>
    </message>
    <message>
        <source>正在校验中.....</source>
        <translation>Being verified.....</translation>
    </message>
    <message>
        <source>check one.....</source>
        <translation>check one.....</translation>
    </message>
    <message>
        <source>check two.....</source>
        <translation>check two.....</translation>
    </message>
    <message>
        <source>check three.....</source>
        <translation>check three.....</translation>
    </message>
    <message>
        <source>check four.....</source>
        <translation>check four.....</translation>
    </message>
    <message>
        <source>check five.....</source>
        <translation>check five.....</translation>
    </message>
    <message>
        <source>check six.....</source>
        <translation>check six.....</translation>
    </message>
    <message>
        <source>校验成功</source>
        <translation>The verification was successful</translation>
    </message>
    <message>
        <source>校验失败</source>
        <translation>The verification failed</translation>
    </message>
    <message>
        <source>雷达升级成功!!!</source>
        <translation>lidar upgrade successful!!!</translation>
    </message>
    <message>
        <source>雷达升级失败</source>
        <translation>Failed to upgrade lidar</translation>
    </message>
    <message>
        <source>升级雷达成功</source>
        <translation>lidar upgrade successful</translation>
    </message>
    <message>
        <source>升级雷达失败</source>
        <translation>Failed to upgrade lidar</translation>
    </message>
    <message>
        <source>开始更新固件</source>
        <translation>Start updating the firmware</translation>
    </message>
    <message>
        <source>初始化失败</source>
        <translation>initalization failed</translation>
    </message>
    <message>
        <source>初始化中....</source>
        <translation>During initialization....</translation>
    </message>
    <message>
        <source>初始化完成.</source>
        <translation>Initialization lidar is complete.</translation>
    </message>
    <message>
        <source>连接雷达失败,请检查雷达连接, 是否继续?</source>
        <translation>Failed to connect lidar,please check lidar,continue?</translation>
    </message>
    <message>
        <source>开始一级雷达升级</source>
        <translation>Start upgrading a class lidar</translation>
    </message>
    <message>
        <source>升级成功, 开始校验.....</source>
        <translation>Upgrede is successful, start verification.....</translation>
    </message>
    <message>
        <source>校验成功, 开始二级雷达升级...</source>
        <translation>The verification was successful, began to upgrade the secondary lidar...</translation>
    </message>
    <message>
        <source>雷达已经离线， 请迅速检测雷达</source>
        <translation>The lidar is offline. Please check the lidar quickly</translation>
    </message>
    <message>
        <source>一级雷达升级失败</source>
        <translation>Failed to upgrade the lidar</translation>
    </message>
    <message>
        <source>雷达升级失败， 请检查软件权限和目录, 需断电雷达后再尝试</source>
        <translation>lidar upgrade failed. please check the software permissions and directory. Try again after power off.</translation>
    </message>
    <message>
        <source>请重新给雷达断电上电， 然后再继续操作</source>
        <translation>Please re-power off the lidar,Then continue.</translation>
    </message>
    <message>
        <source>连接雷达失败, 请快速检查雷达连接, 然后继续</source>
        <translation>The connection to the lidar failed. Please check the lidar connection quickly and continue</translation>
    </message>
    <message>
        <source>初始化二级雷达</source>
        <translation>initializing...</translation>
    </message>
    <message>
        <source>初始化二级雷达失败.开启重试....</source>
        <translation>Failed to initialize,start retry....</translation>
    </message>
    <message>
        <source>开始二级雷达升级....</source>
        <translation>Upgrades secondary lidar...</translation>
    </message>
    <message>
        <source>二级雷达升级完成, 雷达升级成功!!!</source>
        <translation>lidar upgrade successful!!!</translation>
    </message>
    <message>
        <source>二级雷达升级失败, 雷达升级失败</source>
        <translation>Failed to upgrade lidar</translation>
    </message>
    <message>
        <source>二级雷达升级失败， 请快速给雷达断电上电, 然后继续</source>
        <translation>Failed to upgrade lidar. please power off the lidar quickly then continue.</translation>
    </message>
    <message>
        <source>校验完成.....</source>
        <translation>Successful test</translation>
    </message>
    <message>
        <source>底座固件的数据必须从 0x%1 开始, 正好 %2 字节, 升级未开始</source>
        <translation>The base firmware's data must start at 0x%1 and be exactly %2 bytes long; the upgrade was not started</translation>
    </message>
    <message>
        <source>使用已保存的底座参数 (序列号 %1) 继续?</source>
        <translation>Use the saved base parameters (serial number %1) and continue?</translation>
    </message>
    <message>
        <source>正在恢复底座固件....</source>
        <translation>Restoring the base firmware....</translation>
    </message>
    <message>
        <source>底座固件已恢复</source>
        <translation>The base firmware has been restored</translation>
    </message>
    <message>
        <source>底座参数没有有效的序列号, 无法保存副本, 是否继续?</source>
        <translation>The base parameters carry no valid serial number, so no copy of them can be kept; continue?</translation>
    </message>
    <message>
        <source>无法保存底座参数: %1</source>
        <translation>Cannot keep the base parameters: %1</translation>
    </message>
    <message>
        <source>序列号无效</source>
        <translation>invalid serial number</translation>
    </message>
    <message>
        <source>无法保存底座参数, 升级未开始: %1</source>
        <translation>Cannot keep the base parameters, the upgrade has not started: %1</translation>
    </message>
    <message>
        <source>多台雷达的底座升级未完成, 底座处理器无法说明所连接的是哪一台. 请按雷达上的标签选择它的序列号:</source>
        <translation>The base upgrade of several lidars is unfinished, and the base processor cannot tell which one is connected. Choose its serial number as the label on the lidar shows it:</translation>
    </message>
    <message>
        <source>没有程序数据文件夹</source>
        <translation>no application data folder</translation>
    </message>
    <message>
        <source>无法创建文件夹 %1</source>
        <translation>cannot create the folder %1</translation>
    </message>
    <message>
        <source>%1 是符号链接, 未写入</source>
        <translation>%1 is a symbolic link; nothing was written</translation>
    </message>
    <message>
        <source>%1 不是普通文件, 未写入</source>
        <translation>%1 is not a regular file; nothing was written</translation>
    </message>
    <message>
        <source>雷达升级失败: 底座处理器没有程序, 请不要断电, 重新运行升级</source>
        <translation>Upgrade failed: the base processor is not programmed. Do not switch the lidar off; run the upgrade again</translation>
    </message>
    <message>
        <source>雷达升级失败: 主处理器没有程序, 底座参数未改动, 请给雷达断电上电后重新运行升级</source>
        <translation>Upgrade failed: the main processor is not programmed, the base parameters are unchanged. Switch the lidar off and on, then run the upgrade again</translation>
    </message>
    <message>
        <source>雷达升级未完成, 底座参数未改动, 请给雷达断电上电后重新运行升级</source>
        <translation>The upgrade did not complete; the base parameters are unchanged. Switch the lidar off and on, then run the upgrade again</translation>
    </message>
    <message>
        <source>雷达升级失败: 主处理器没有程序, 请不要断电, 重新运行升级</source>
        <translation>Upgrade failed: the main processor is not programmed. Do not switch the lidar off; run the upgrade again</translation>
    </message>
    <message>
        <source>文件过大 (最多 %1 字节)</source>
        <translation>the file is too large (at most %1 bytes)</translation>
    </message>
    <message>
        <source>文件在读取时被改动</source>
        <translation>the file changed while it was read</translation>
    </message>
    <message>
        <source>不是这台雷达的程序 (栈指针 %1, 复位地址 %2)</source>
        <translation>it is not a program for this lidar (stack pointer %1, reset address %2)</translation>
    </message>
    <message>
        <source>没有私有文件夹</source>
        <translation>no private folder</translation>
    </message>
    <message>
        <source>无法下载固件</source>
        <translation>Cannot download the firmware</translation>
    </message>
    <message>
        <source>设置窗口正在使用设备, 请稍后再试</source>
        <translation>The settings dialog is using the device; please try again later</translation>
    </message>
    <message>
        <source>请重新选择升级固件</source>
        <translation>Please choose the firmware again</translation>
    </message>
    <message>
        <source>固件型号 %1 与雷达型号 %2 不一致, 是否继续?</source>
        <translation>The image is for %1 but the scanner is %2. Continue?</translation>
    </message>
    <message>
        <source>升级已取消</source>
        <translation>Upgrade cancelled</translation>
    </message>
    <message>
        <source>校验失败: %1</source>
        <translation>Verification failed: %1</translation>
    </message>
    <message>
        <source>固件 %1 不能使用: %2, 雷达未改动</source>
        <translation>The image %1 cannot be used: %2. The lidar was not changed.</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>文件是空的</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>无法读取 (%1)</source>
        <translation>it cannot be read (%1)</translation>
    </message>
    <message>
        <source>不是有效的 Intel HEX 文件 (第 %1 行)</source>
        <translation>it is not valid Intel HEX (line %1)</translation>
    </message>
    <message>
        <source>Intel HEX 文件不完整, 缺少结束记录</source>
        <translation>the Intel HEX file was cut short: its end-of-file record is missing</translation>
    </message>
    <message>
        <source>固件不含数据</source>
        <translation>it holds no data</translation>
    </message>
    <message>
        <source>固件的起始地址是 %1, 升级从 %2 开始写入</source>
        <translation>it is built for %1, but the upgrade writes from %2</translation>
    </message>
    <message>
        <source>数据大于任何雷达的闪存 (最多 %1 字节)</source>
        <translation>its data are larger than any scanner's flash (at most %1 bytes)</translation>
    </message>
    <message>
        <source>程序正在更新，更新结束前不能升级固件</source>
        <translation>The program is being updated; the firmware cannot be upgraded before the update has ended</translation>
    </message>
    <message>
        <source>恢复文件夹 %1 中的这些文件不属于当前用户, 已忽略: %2</source>
        <translation>These files in the recovery folder %1 belong to another user and were ignored: %2</translation>
    </message>
    <message>
        <source>处理器 %1 在引导程序中等待</source>
        <translation>The processor %1 waits in its bootloader</translation>
    </message>
    <message>
        <source>端口 %1 上有一个处理器 %2 在引导程序中等待, 无法确认它是雷达的主处理器还是底座处理器, 未写入任何数据</source>
        <translation>A processor %2 waits in its bootloader on port %1, and it cannot be told whether it is the lidar's main or base processor. Nothing was written.</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>底座参数记录 (序列号 %1) 属于型号 %2 的底座处理器 %3, 不是等待中的处理器 %4: 未使用, 记录保留</source>
        <translation>The base parameter record (serial number %1) belongs to the base processor %3 of model %2, not to the waiting processor %4: not used, the record is kept</translation>
    </message>
    <message>
        <source>雷达的主处理器 %1 在引导程序中等待, 没有可运行的程序. 是否将固件 %2 写入主处理器?</source>
        <translation>The lidar's main processor %1 waits in its bootloader without a program to run. Write the firmware %2 into the main processor?</translation>
    </message>
    <message>
        <source>正在恢复主处理器固件....</source>
        <translation>Restoring the main processor's firmware....</translation>
    </message>
    <message>
        <source>主处理器固件已恢复</source>
        <translation>The main processor's firmware is restored</translation>
    </message>
    <message>
        <source>无法读取底座处理器 %1 的参数</source>
        <translation>Cannot read the parameters of the base processor %1</translation>
    </message>
    <message>
        <source>固件 %1 不是这台雷达的底座处理器 (%2) 的程序, 升级未开始, 雷达未改动</source>
        <translation>The firmware %1 is no program for this lidar's base processor (%2). The upgrade did not start; the lidar was not changed.</translation>
    </message>
    <message>
        <source>使用已保存的底座参数 (序列号 %1)</source>
        <translation>Using the saved base parameters (serial number %1)</translation>
    </message>
    <message>
        <source>底座参数已被擦除 (全部为 0xFF), 没有选用已保存的底座参数. 继续升级, 雷达的序列号和底座参数将丢失. 是否继续?</source>
        <translation>The base parameters are erased (all 0xFF) and no saved base parameters were chosen. If the upgrade goes on, the lidar's serial number and base parameters are lost. Continue?</translation>
    </message>
    <message>
        <source>底座参数已被擦除. 使用已保存的底座参数 (序列号 %1) 继续?</source>
        <translation>The base parameters are erased. Continue with the saved base parameters (serial number %1)?</translation>
    </message>
    <message>
        <source>底座参数已被擦除. 请按雷达上的标签选择它的序列号, 使用为它保存的底座参数:</source>
        <translation>The base parameters are erased. Choose the serial number on the lidar's label to use the base parameters saved for it:</translation>
    </message>
    <message>
        <source>引导程序属于处理器 %1, 不是要写入的处理器 %2, 未写入任何数据</source>
        <translation>The bootloader belongs to the processor %1, not to the processor %2 that was to be written. Nothing was written.</translation>
    </message>
    <message>
        <source>未知处理器 (%1)</source>
        <translation>unknown processor (%1)</translation>
    </message>
</context>
<context>
    <name>MainInterfaceThread</name>
    <message>
        <source>端口异常, 请检查雷达连接</source>
        <translation>The port is abnormal, please check the lidar connection</translation>
    </message>
    <message>
        <source>开启雷达成功</source>
        <translation>Open the lidar successfully</translation>
    </message>
    <message>
        <source>连接雷达失败</source>
        <translation>Failed to connect lidar</translation>
    </message>
    <message>
        <source>开启雷达失败</source>
        <translation>Failed to open lidar</translation>
    </message>
    <message>
        <source>     [待机] 型号: %1    固件版本: %2.%3.%4   硬件版本: %5   序列号: %6</source>
        <translation>     [Standby] Model: %1    Firmware version: %2.%3.%4   Hardware version: %5   Serial Number: %6</translation>
    </message>
    <message>
        <source>已断开</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>端口异常， 请检查雷达连接</source>
        <translation>The port is abnormal, please check the lidar connection</translation>
    </message>
</context>
<context>
    <name>PortFailureText</name>
    <message>
        <source>连接雷达失败：端口 %1 不存在</source>
        <translation>Failed to connect lidar: the port %1 does not exist</translation>
    </message>
    <message>
        <source>连接雷达失败：端口 %1 被其他程序占用</source>
        <translation>Failed to connect lidar: the port %1 is in use by another program</translation>
    </message>
    <message>
        <source>连接雷达失败：%1 不是串口</source>
        <translation>Failed to connect lidar: %1 is not a serial port</translation>
    </message>
    <message>
        <source>连接雷达失败：没有打开端口 %1 的权限</source>
        <translation>Failed to connect lidar: no permission to open the port %1</translation>
    </message>
    <message>
        <source>连接雷达失败：端口 %1 上的雷达没有应答，请检查型号和连线</source>
        <translation>Failed to connect lidar: no answer from the lidar on the port %1; check the model and the cable</translation>
    </message>
    <message>
        <source>连接雷达失败：无法打开端口 %1</source>
        <translation>Failed to connect lidar: the port %1 cannot be opened</translation>
    </message>
    <message>
        <source>连接雷达失败：端口 %1 的线路已挂断</source>
        <translation>Failed to connect lidar: the line on the port %1 hung up</translation>
    </message>
    <message>
        <source>连接雷达失败：端口 %1 读写出错</source>
        <translation>Failed to connect lidar: reading or writing the port %1 failed</translation>
    </message>
    <message>
        <source>端口 %1 的线路已挂断</source>
        <translation>The line on the port %1 hung up</translation>
    </message>
    <message>
        <source>端口 %1 读写出错</source>
        <translation>Reading or writing the port %1 failed</translation>
    </message>
    <message>
        <source>端口 %1 不存在</source>
        <translation>The port %1 does not exist</translation>
    </message>
    <message>
        <source>端口 %1 被其他程序占用</source>
        <translation>The port %1 is in use by another program</translation>
    </message>
    <message>
        <source>%1 不是串口</source>
        <translation>%1 is not a serial port</translation>
    </message>
    <message>
        <source>没有打开端口 %1 的权限</source>
        <translation>No permission to open the port %1</translation>
    </message>
    <message>
        <source>端口 %1 上的雷达没有应答，请检查型号和连线</source>
        <translation>No answer from the lidar on the port %1; check the model and the cable</translation>
    </message>
    <message>
        <source>无法打开端口 %1</source>
        <translation>The port %1 cannot be opened</translation>
    </message>
</context>
<context>
    <name>FlashRunner</name>
    <message>
        <source>初始化固件失败</source>
        <translation>Failed to init firmware</translation>
    </message>
    <message>
        <source>打开固件失败</source>
        <translation>Failed to open the firmware</translation>
    </message>
    <message>
        <source>失败保存固件</source>
        <translation>Failed to save firmware</translation>
    </message>
    <message>
        <source>固件不匹配</source>
        <translation>Firmware error</translation>
    </message>
    <message>
        <source>init Version success</source>
        <translation>init Version success</translation>
    </message>
    <message>
        <source>固件不匹配, 请将雷达断电后重新上电</source>
        <translation>Firmware error. Please switch the scanner off and on again.</translation>
    </message>
    <message>
        <source>固件不是这台雷达的处理器 (%1) 的程序, 闪存未擦除</source>
        <translation>The firmware is no program for this lidar's processor (%1); the flash was not erased</translation>
    </message>
    <message>
        <source>固件不是这台雷达的处理器 (%1) 的程序, 闪存未擦除, 请将雷达断电后重新上电</source>
        <translation>The firmware is no program for this lidar's processor (%1); the flash was not erased. Please switch the scanner off and on again.</translation>
    </message>
</context>
<context>
    <name>QGCFileDownload</name>
    <message>
        <source>Download cancelled</source>
        <translation>Download cancelled</translation>
    </message>
    <message>
        <source>Error: File Not Found</source>
        <translation>Error: File Not Found</translation>
    </message>
    <message>
        <source>Could not save downloaded file to %1. Error: %2</source>
        <translation>Could not save downloaded file to %1. Error: %2</translation>
    </message>
    <message>
        <source>Error: no file name in %1</source>
        <translation>Error: no file name in %1</translation>
    </message>
    <message>
        <source>Error: the download is larger than the limit of %1 bytes</source>
        <translation>Error: the download is larger than the limit of %1 bytes</translation>
    </message>
    <message>
        <source>the file is a symbolic link</source>
        <translation>the file is a symbolic link</translation>
    </message>
    <message>
        <source>only %1 of %2 bytes written</source>
        <translation>only %1 of %2 bytes written</translation>
    </message>
    <message>
        <source>%1 不是本用户的私有文件夹</source>
        <translation>%1 is not a private folder of this user</translation>
    </message>
    <message>
        <source>无法创建 %1</source>
        <translation>cannot create %1</translation>
    </message>
    <message>
        <source>cannot create %1</source>
        <translation>cannot create %1</translation>
    </message>
    <message>
        <source>no writable temporary or download folder</source>
        <translation>no writable temporary or download folder</translation>
    </message>
    <message>
        <source>连接中断：%1</source>
        <translation>The connection was cut: %1</translation>
    </message>
    <message>
        <source>无法连接服务器：%1</source>
        <translation>Cannot reach the server: %1</translation>
    </message>
    <message>
        <source>下载超时：%1</source>
        <translation>The download timed out: %1</translation>
    </message>
    <message>
        <source>安全连接失败：%1</source>
        <translation>The secure connection failed: %1</translation>
    </message>
    <message>
        <source>服务器的转向被拒绝：%1</source>
        <translation>The server's redirect was refused: %1</translation>
    </message>
    <message>
        <source>服务器返回 %1：%2</source>
        <translation>The server answered %1: %2</translation>
    </message>
    <message>
        <source>下载失败（错误 %1）：%2</source>
        <translation>The download failed (error %1): %2</translation>
    </message>
    <message>
        <source>下载不完整: %1</source>
        <translation>The download of %1 is incomplete</translation>
    </message>
</context>
<context>
    <name>ProgramUpdate</name>
    <message>
        <source>程序更新只使用 https 地址，已拒绝：%1</source>
        <translation>Program updates are fetched over https only; refused: %1</translation>
    </message>
    <message>
        <source>无法开始下载：%1</source>
        <translation>The download could not be started: %1</translation>
    </message>
    <message>
        <source>无可用更新</source>
        <translation>No update available</translation>
    </message>
    <message>
        <source>%1 已是最新版本.</source>
        <translation>%1 is latest version.</translation>
    </message>
    <message>
        <source>有可用更新</source>
        <translation>Available updates</translation>
    </message>
    <message>
        <source>是否要更新 %1 到 %2.%3</source>
        <translation>%1 version %2.%3 is updatable. Is it updated?</translation>
    </message>
    <message>
        <source>更新失败：%1</source>
        <translation>Update failed: %1</translation>
    </message>
    <message>
        <source>更新完成... 将重启..... </source>
        <translation>After the update is completed... the application will be restarted..... </translation>
    </message>
    <message>
        <source>已安装的程序没有改变。</source>
        <translation>The installed program is unchanged.</translation>
    </message>
    <message>
        <source>新程序已下载，将在当前的雷达操作结束后安装并重启。</source>
        <translation>The new program is downloaded; it will be installed, and the program restarted, once the current lidar operation has ended.</translation>
    </message>
    <message>
        <source>无法读取程序更新列表 %1：其中没有版本行。</source>
        <translation>The program update list %1 cannot be read: it holds no version line.</translation>
    </message>
    <message>
        <source>窗口已关闭，程序更新已放弃。</source>
        <translation>The window was closed; the program update was dropped.</translation>
    </message>
    <message>
        <source>请重新连接雷达。</source>
        <translation>Connect the lidar again.</translation>
    </message>
    <message>
        <source>新程序没有接管：%1。</source>
        <translation>The new program did not take over: %1.</translation>
    </message>
    <message>
        <source>新程序已安装，但没有接管：%1。本程序继续运行，下次启动时运行新程序。</source>
        <translation>The new program is installed but did not take over: %1. This program goes on; the next start runs the new program.</translation>
    </message>
    <message>
        <source>无法等待它的确认（%1）</source>
        <translation>its confirmation could not be awaited (%1)</translation>
    </message>
    <message>
        <source>它无法启动（%1）</source>
        <translation>it could not be started (%1)</translation>
    </message>
    <message>
        <source>它已退出，退出码 %1</source>
        <translation>it exited with exit code %1</translation>
    </message>
    <message>
        <source>它被信号 %1 终止</source>
        <translation>it was ended by signal %1</translation>
    </message>
    <message>
        <source>它已退出</source>
        <translation>it exited</translation>
    </message>
    <message>
        <source>它没有在 %1 秒内确认在运行，已被结束</source>
        <translation>it did not confirm within %1 s that it runs, and was ended</translation>
    </message>
</context>
<context>
    <name>ProgramInstaller</name>
    <message>
        <source>无法将新程序改名为 %1：%2</source>
        <translation>Cannot rename the new program to %1: %2</translation>
    </message>
    <message>
        <source>下载的文件 %1 不存在或为空</source>
        <translation>The downloaded file %1 is missing or empty</translation>
    </message>
    <message>
        <source>无法删除旧的临时文件 %1：%2</source>
        <translation>Cannot remove the old temporary file %1: %2</translation>
    </message>
    <message>
        <source>无法将新程序复制到 %1：%2</source>
        <translation>Cannot copy the new program to %1: %2</translation>
    </message>
    <message>
        <source>新程序复制到 %1 时不完整</source>
        <translation>The copy of the new program at %1 is incomplete</translation>
    </message>
    <message>
        <source>无法设置 %1 的权限：%2</source>
        <translation>Cannot set the permissions of %1: %2</translation>
    </message>
    <message>
        <source>无法删除旧的备份 %1：%2</source>
        <translation>Cannot remove the old backup %1: %2</translation>
    </message>
    <message>
        <source>无法备份 %1 为 %2：%3</source>
        <translation>Cannot back %1 up as %2: %3</translation>
    </message>
    <message>
        <source>已安装的程序没有改变。</source>
        <translation>The installed program is unchanged.</translation>
    </message>
    <message>
        <source>下载的文件不是本机可以运行的程序</source>
        <translation>The downloaded file is not a program this computer can run</translation>
    </message>
    <message>
        <source>无法将 %1 写入磁盘：%2</source>
        <translation>Cannot write %1 to the disk: %2</translation>
    </message>
</context>
</TS>
